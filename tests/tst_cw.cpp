// The CW decoder: each stage on a synthetic signal, the recording reader, the
// test-signal generator and scoring, and the whole chain on generated audio.

#include "audiofilereader.h"
#include "characterdecider.h"
#include "cutnumber.h"
#include "cwdecoder.h"
#include "cwgenerator.h"
#include "cwscore.h"
#include "decimator.h"
#include "elementtimer.h"
#include "filesupport.h"
#include "framelayout.h"
#include "framerecord.h"
#include "framestream.h"
#include "impulseblanker.h"
#include "keyingruns.h"
#include "leveltracker.h"
#include "linecheck.h"
#include "linechooser.h"
#include "morsetable.h"
#include "phasereference.h"
#include "slottimer.h"
#include "spectrogram.h"
#include "steadycarriers.h"
#include "tonemedian.h"
#include "tonetracker.h"

#include <QTemporaryDir>
#include <QTest>

#include <liquid/liquid.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <numeric>
#include <random>
#include <stdexcept>

using namespace vostrel::cw;
Q_DECLARE_METATYPE(vostrel::cw::CwSignal)
Q_DECLARE_METATYPE(vostrel::cw::KeyingProportions)
using vostrel::filesupport::writeFile;

namespace {

// A character's end in the audio, as the decoder tells it: a tenth of a second.
constexpr double kEndToleranceS = 0.1;

std::vector<float> tone(double rate, double hz, double seconds, double amplitude = 0.5)
{
    std::vector<float> x(static_cast<std::size_t>(rate * seconds));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate));
    return x;
}

std::vector<float> render(CwGenerator &generator)
{
    std::vector<float> audio(static_cast<std::size_t>(generator.totalSamples()));
    audio.resize(generator.render(audio));
    return audio;
}

// Decodes audio fed in blocks of blockSize samples (0: all at once).
std::string decode(const std::vector<float> &audio, double rate, std::size_t blockSize = 4096,
                   CwDecoder::Pace pace = CwDecoder::Pace::Live)
{
    std::string text;
    CwDecoder decoder(
        rate, [&text](std::string_view t, double) { text += t; }, vostrel::frameGrammar(), pace);
    const std::size_t step = blockSize == 0 ? std::max<std::size_t>(audio.size(), 1) : blockSize;
    for (std::size_t at = 0; at < audio.size(); at += step)
        decoder.process(
            std::span<const float>(audio).subspan(at, std::min(step, audio.size() - at)));
    decoder.finish();
    return text;
}

std::vector<std::string> frames(std::uint64_t seed, int count)
{
    std::mt19937_64 rng(seed);
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(randomBeaconFrame(rng, i % 2 == 0));
    return lines;
}

std::string withoutBlanks(const std::string &s)
{
    std::string out;
    std::copy_if(s.begin(), s.end(), std::back_inserter(out), [](char c) { return c != ' '; });
    return out;
}

// The dot units of text as a machine keys it: 1 keyed, 0 not, three units
// between characters.
std::vector<int> keyedUnits(const std::string &text)
{
    std::vector<int> keyed;
    for (char c : text) {
        for (char e : morseElements(c)) {
            keyed.insert(keyed.end(), e == '-' ? 3 : 1, 1);
            keyed.push_back(0);
        }
        keyed.insert(keyed.end(), 2, 0);
    }
    return keyed;
}

CwSignal signal8k()
{
    CwSignal s;
    s.sampleRate = 8000;
    s.pauseS = 2.5;
    return s;
}

// A short keyed sweep: the tone starts at toneHz and drifts at drift Hz/s.
CwSignal sweep(double toneHz, double drift)
{
    CwSignal s = signal8k();
    s.toneHz = toneHz;
    s.driftHzPerS = drift;
    s.leadInS = 0.5;
    s.pauseS = 0.5;
    return s;
}

// The tone tracker over the spectrogram of working-rate audio, as the decoder
// runs it.
struct Tracked
{
    std::vector<EnvelopeSample> envelope;
    int columns = 0;
    bool locked = false;
    double columnPeriodS = 0.0;
    double windowS = 0.0;
};

Tracked trackTone(const std::vector<float> &work, double workRate)
{
    Spectrogram spectrogram(workRate);
    ToneTracker tracker(spectrogram.binHz(), spectrogram.firstBinHz(), spectrogram.bins(),
                        spectrogram.columnPeriodS());
    Tracked t;
    spectrogram.process(work, [&](std::span<const float> c) {
        ++t.columns;
        tracker.push(c, spectrogram.spectrum(), t.envelope);
    });
    tracker.flush(t.envelope);
    t.locked = tracker.locked();
    t.columnPeriodS = spectrogram.columnPeriodS();
    t.windowS = spectrogram.window() / workRate;
    return t;
}

// A column keyed through, its keying edges left out: the clean tone sounds at
// t (the column's centre) and 10 ms either side (a peak within 2 ms, over a
// period).
bool keyedAt(const std::vector<float> &keying, double sampleRate, double t)
{
    auto sounds = [&](double at) {
        const auto from = static_cast<std::size_t>(std::max(0.0, at) * sampleRate);
        float peak = 0.0f;
        for (std::size_t i = from; i < std::min(keying.size(), from + 16); ++i)
            peak = std::max(peak, std::abs(keying[i]));
        return peak > 0.02f;
    };
    return sounds(t - 0.01) && sounds(t) && sounds(t + 0.01);
}

// What the character decider makes of slots' likelihood ratios (a dot of
// 0.05 s each), followed by a quiet stretch long enough to decide them all.
std::string decided(std::vector<SlotLlr> llrs, const LineGrammar &grammar, double dipInDash,
                    SlotLlr quiet)
{
    llrs.insert(llrs.end(), 60, quiet);
    std::string out;
    CharacterDecider decider([&out](std::string_view t, double) { out += t; }, grammar, dipInDash);
    for (const SlotLlr &l : llrs)
        decider.push(l, 0.05, 0.0);
    decider.flush();
    return out;
}

std::string decided(const std::vector<double> &llrs, const LineGrammar &grammar,
                    double dipInDash = 0.0)
{
    return decided(std::vector<SlotLlr>(llrs.begin(), llrs.end()), grammar, dipInDash,
                   SlotLlr{-6.0});
}

} // namespace

class TestCw : public QObject
{
    Q_OBJECT

private slots:
    void morseTable();
    void beaconFrames();
    void generatedFramesDecode_data();
    void generatedFramesDecode();
    void score_data();
    void score();
    void generatorTiming_data();
    void generatorTiming();
    void generatorNoiseLevel();
    void looksLikeRecording_data();
    void looksLikeRecording();
    void readerReadsWhatWasWritten_data();
    void readerReadsWhatWasWritten();
    void readerRefuses_data();
    void readerRefuses();
    void decimator_data();
    void decimator();
    void spectrogramPeak();
    void spectrogramPhase();
    void toneTracker_data();
    void toneTracker();
    void toneAfterPause_data();
    void toneAfterPause();
    void toneFollowsDrift_data();
    void toneFollowsDrift();
    void toneFollowsSteps_data();
    void toneFollowsSteps();
    void toneMedian_data();
    void toneMedian();
    void toneMedianAlongDrift_data();
    void toneMedianAlongDrift();
    void toneBesideCarriers_data();
    void toneBesideCarriers();
    void phaseReference_data();
    void phaseReference();
    void phaseToneRatio_data();
    void phaseToneRatio();
    void recordingPhase_data();
    void recordingPhase();
    void steadyCarriers_data();
    void steadyCarriers();
    void slotTimer_data();
    void slotTimer();
    void slotTimerLightKeying_data();
    void slotTimerLightKeying();
    void slotTimerAfterPause_data();
    void slotTimerAfterPause();
    void slotTimerFoundLate();
    void slotTimerSpinFading_data();
    void slotTimerSpinFading();
    void levelTracker();
    void levelsKeptThroughPause();
    void levelsShrugOffOutliers_data();
    void levelsShrugOffOutliers();
    void silenceIsNoNoise();
    void levelFigure_data();
    void levelFigure();
    void levelThroughFading_data();
    void levelThroughFading();
    void levelNearTheNoise_data();
    void levelNearTheNoise();
    void fadingDeeplyHolds_data();
    void fadingDeeplyHolds();
    void characterDecider_data();
    void characterDecider();
    void priorFollowsTheGrammar_data();
    void priorFollowsTheGrammar();
    void aDashThatFades_data();
    void aDashThatFades();
    void dipOrGap_data();
    void dipOrGap();
    void wordGapsLearnt_data();
    void wordGapsLearnt();
    void fadedOrGapSlot_data();
    void fadedOrGapSlot();
    void signPlaceHoldsADigit();
    void longestGrammar();
    void frameLengthPlacesWeakSlots_data();
    void frameLengthPlacesWeakSlots();
    void decodesCleanSignals_data();
    void decodesCleanSignals();
    void slowFreeText_data();
    void slowFreeText();
    void decodesNoisySignals_data();
    void decodesNoisySignals();
    void sameTextWhateverTheBlocks();
    void charactersArriveWhileSending_data();
    void charactersArriveWhileSending();
    void frameCompleteSoonAfterItsEnd_data();
    void frameCompleteSoonAfterItsEnd();
    void statusWhileListening_data();
    void statusWhileListening();
    void brokenSamples();
    void impulseBlanker_data();
    void impulseBlanker();
    void hearsAgainAfterBursts_data();
    void hearsAgainAfterBursts();
    void nothingKeyed_data();
    void nothingKeyed();
    void badSampleRate();
    void keyingRuns_data();
    void keyingRuns();
    void elementTimer_data();
    void elementTimer();
    void grammarFit_data();
    void grammarFit();
    void lineChooser();
    void lineChooserFirstLine();
    void lineChooserFirstLineKnownLate();
    void lineChooserDeafRuns();
    void keyingOfAnyTiming_data();
    void keyingOfAnyTiming();
    void receiverConditions_data();
    void receiverConditions();
};

void TestCw::morseTable()
{
    QCOMPARE(morseElements('a'), std::string_view(".-"));
    QCOMPARE(morseElements('0'), std::string_view("-----"));
    QVERIFY(morseElements('#').empty());
    QCOMPARE(morseUnits(".-"), 5);
    QCOMPARE(morseUnits("-----"), 19);
    // No two characters share a pattern: the decider could not tell them apart.
    const auto &table = vostrel::cw::morseTable();
    for (std::size_t i = 0; i < table.size(); ++i)
        for (std::size_t j = i + 1; j < table.size(); ++j)
            QVERIFY2(table[i].elements != table[j].elements, table[i].text.data());
}

void TestCw::beaconFrames()
{
    std::mt19937_64 rng(7);
    for (int i = 0; i < 50; ++i) {
        const std::string frame = withoutBlanks(randomBeaconFrame(rng, i % 2 == 0));
        QCOMPARE(frame.size(), std::size_t(vostrel::kFrameLength));
        for (int place = 1; place <= vostrel::kFrameLength; ++place) {
            const char c = frame[static_cast<std::size_t>(place - 1)];
            const std::string_view allowed = vostrel::keyedCharacters(place);
            QVERIFY2(allowed.find(c) != std::string_view::npos,
                     (frame + " place " + std::to_string(place)).c_str());
        }
    }
    std::mt19937_64 a(3), b(3);
    QCOMPARE(randomBeaconFrame(a, true), randomBeaconFrame(b, true));
}

void TestCw::generatedFramesDecode_data()
{
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<bool>("wordGaps");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("throughAudio");
    // vostrel-cwgen seeds its frames with the signal's seed ^ 0x5eed.
    QTest::newRow("cwgen --frames 8 --no-word-gaps --seed 5")
        << quint64(5 ^ 0x5eed) << false << 8 << false;
    QTest::newRow("200 frames with word gaps") << quint64(11) << true << 200 << false;
    QTest::newRow("200 frames without word gaps") << quint64(12) << false << 200 << false;
    QTest::newRow("keyed and decoded, 6 frames") << quint64(5 ^ 0x5eed) << true << 6 << true;
}

// Frames from the generator pass the line checks, and every value decodes as
// the frame means it, a sign digit 0 below zero.
void TestCw::generatedFramesDecode()
{
    QFETCH(quint64, seed);
    QFETCH(bool, wordGaps);
    QFETCH(int, count);
    QFETCH(bool, throughAudio);
    std::mt19937_64 rng(seed);
    std::vector<std::string> sent;
    for (int i = 0; i < count; ++i)
        sent.push_back(randomBeaconFrame(rng, wordGaps));
    std::string text;
    if (throughAudio) {
        CwSignal signal;
        signal.sampleRate = 8000;
        signal.pauseS = 2.0;
        CwGenerator generator(signal, sent);
        const std::string decoded = decode(render(generator), signal.sampleRate);
        for (std::size_t from = 0; from < decoded.size();) {
            const std::size_t end = decoded.find('\n', from);
            text += decoded.substr(from, end - from) + "\r\n";
            from = end == std::string::npos ? decoded.size() : end + 1;
        }
    } else {
        for (const std::string &line : sent)
            text += line + "\r\n";
    }

    const std::vector<vostrel::LineCheck> checks = vostrel::checkLines(text);
    int frameLines = 0;
    for (const vostrel::LineCheck &check : checks) {
        QVERIFY(check.mark == vostrel::LineMark::Frame || check.mark == vostrel::LineMark::None);
        frameLines += check.mark == vostrel::LineMark::Frame ? 1 : 0;
    }
    QCOMPARE(frameLines, count);

    int index = 0;
    vostrel::forEachFrameLine(text, vostrel::LineEnds::CrLf, [&](const vostrel::FrameLine &line) {
        const std::string frame = withoutBlanks(sent[static_cast<std::size_t>(index++)]);
        vostrel::FrameRecord record;
        line.decodeInto(record);
        for (int k = 1; k < vostrel::kChannelCount; ++k) {
            const vostrel::Channel &ch = vostrel::kChannels[static_cast<std::size_t>(k)];
            int number = 0;
            for (int i = 0; i < ch.fieldWidth; ++i)
                number = number * 10
                         + vostrel::cutDigitValue(
                             frame[static_cast<std::size_t>(ch.fieldStart - 1 + i)]);
            // As the sender means it: a cut letter T would stand for 0 too.
            const bool below
                = ch.signPos != 0
                  && vostrel::cutDigitValue(frame[static_cast<std::size_t>(ch.signPos - 1)]) == 0;
            const double expected = (below ? -number : number) / ch.divisor;
            QVERIFY2(record.Value[static_cast<std::size_t>(k)] == expected,
                     (frame + " " + std::string(ch.name)).c_str());
        }
    });
    QCOMPARE(index, count);
}

void TestCw::score_data()
{
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("decoded");
    QTest::addColumn<double>("cer");
    QTest::addColumn<int>("exact");
    QTest::newRow("identical, blanks differ") << QStringList{"AB CD", "EF"} << "ABCD\nE F\n"
                                              << 0.0 << 2;
    QTest::newRow("one substitution") << QStringList{"ABCD"} << "ABXD\n" << 0.25 << 0;
    QTest::newRow("one insertion") << QStringList{"ABCD"} << "ABCDE\n" << 0.25 << 0;
    QTest::newRow("nothing heard") << QStringList{"ABCD"} << "" << 1.0 << 0;
    QTest::newRow("lower case counts") << QStringList{"ABCD"} << "abcd" << 0.0 << 1;
    QTest::newRow("a line counts once") << QStringList{"AB", "AB"} << "AB\n" << 0.5 << 1;
}

void TestCw::score()
{
    QFETCH(QStringList, sent);
    QFETCH(QString, decoded);
    QFETCH(double, cer);
    QFETCH(int, exact);
    std::vector<std::string> lines;
    for (const QString &s : sent)
        lines.push_back(s.toStdString());
    const CwScore result = scoreDecoding(lines, decoded.toStdString());
    QCOMPARE(result.characterErrorRate, cer);
    QCOMPARE(result.exactLines, exact);
}

void TestCw::generatorTiming_data()
{
    QTest::addColumn<double>("wpm");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("units"); // keyed and gap units, without the trailing gap
    QTest::newRow("PARIS at 20 wpm") << 20.0 << "PARIS" << 43;
    QTest::newRow("E E at 12 wpm") << 12.0 << "E E" << 9;
    QTest::newRow("unknown characters are skipped") << 35.0 << "E#E" << 5;
}

void TestCw::generatorTiming()
{
    QFETCH(double, wpm);
    QFETCH(QString, text);
    QFETCH(int, units);
    CwSignal s = signal8k();
    s.wpm = wpm;
    s.leadInS = 0.5;
    s.pauseS = 0.5;
    CwGenerator generator(s, {text.toStdString()});
    const std::vector<float> audio = render(generator);
    QCOMPARE(static_cast<std::int64_t>(audio.size()), generator.totalSamples());
    // Keyed from the lead-in to the end of the last element.
    std::size_t first = 0, last = 0;
    for (std::size_t i = 0; i < audio.size(); ++i) {
        if (std::abs(audio[i]) > 0.05f) {
            if (first == 0)
                first = i;
            last = i;
        }
    }
    const double keyedS = static_cast<double>(last - first) / s.sampleRate;
    QVERIFY2(std::abs(keyedS - units * 1.2 / wpm) < 0.006, QByteArray::number(keyedS));
    QVERIFY(std::abs(first / s.sampleRate - s.leadInS) < 0.004);
}

void TestCw::generatorNoiseLevel()
{
    // 0 dB: the keyed tone's power equals the noise power in 2500 Hz, so the
    // whole-band noise power is fs/2 / 2500 times the tone's.
    CwSignal s = signal8k();
    s.noise = true;
    s.snrDb = 0;
    s.leadInS = 3;
    CwGenerator generator(s, {"T"});
    std::vector<float> audio = render(generator);
    double noise = 0.0;
    const std::size_t n = static_cast<std::size_t>(2.5 * s.sampleRate);
    for (std::size_t i = 0; i < n; ++i)
        noise += audio[i] * audio[i];
    noise /= static_cast<double>(n);
    CwSignal clean = s;
    clean.noise = false;
    CwGenerator quiet(clean, {"T"});
    // Same amplitude as the noisy signal: scaled by the same rule.
    const double amplitude = 0.9 / (1.0 + 4.0 * std::sqrt(0.5 * s.sampleRate / 5000.0));
    const double tonePower = amplitude * amplitude / 2;
    QVERIFY2(std::abs(noise / tonePower - s.sampleRate / 2 / 2500) < 0.1,
             QByteArray::number(noise / tonePower));
}

void TestCw::looksLikeRecording_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("recording");
    QTest::newRow("WAV") << QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) << true;
    QTest::newRow("FLAC") << QByteArray("fLaC\0\0\0\x22", 8) << true;
    QTest::newRow("OGG") << QByteArray("OggS\0\x02", 6) << true;
    QTest::newRow("AIFF") << QByteArray("FORM\0\0\0\0AIFF", 12) << true;
    QTest::newRow("frame text") << QByteArray("cas2t ftft a4t d1u d0e\r\n") << false;
    QTest::newRow("RIFF but not WAVE") << QByteArray("RIFF\0\0\0\0AVI LIST", 16) << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("too short") << QByteArray("Ogg") << false;
    QTest::newRow("HTML") << QByteArray("<!DOCTYPE html>") << false;
    QTest::newRow("MP3 with an ID3 tag") << QByteArray("ID3\x04\0\0\0\0\0\x21", 10) << true;
    QTest::newRow("MP3 frame, 128 kbit/s, 44.1 kHz") << QByteArray("\xFF\xFB\x90\x64", 4) << true;
    QTest::newRow("UTF-16 text, little-endian") << QByteArray("\xFF\xFE"
                                                              "C\0A\0S\0",
                                                              8)
                                                << false;
    QTest::newRow("UTF-16 text, big-endian") << QByteArray("\xFE\xFF\0C\0A\0S", 8) << false;
}

void TestCw::looksLikeRecording()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, recording);
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    QCOMPARE(vostrel::cw::looksLikeRecording({data, static_cast<std::size_t>(bytes.size())}),
             recording);
}

void TestCw::readerReadsWhatWasWritten_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<double>("tolerance");
    QTest::newRow("WAV float, 8 kHz") << (SF_FORMAT_WAV | SF_FORMAT_FLOAT) << 8000 << 1 << 1e-6;
    QTest::newRow("WAV 16 bit stereo, 44.1 kHz")
        << (SF_FORMAT_WAV | SF_FORMAT_PCM_16) << 44100 << 2 << 1e-4;
    QTest::newRow("FLAC, 48 kHz") << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << 48000 << 1 << 1e-4;
    QTest::newRow("OGG Vorbis, 48 kHz") << (SF_FORMAT_OGG | SF_FORMAT_VORBIS) << 48000 << 1 << 0.05;
}

void TestCw::readerReadsWhatWasWritten()
{
    QFETCH(int, format);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(double, tolerance);
    QTemporaryDir dir;
    const std::string path = dir.filePath("recording").toStdString();
    const std::vector<float> mono = tone(rate, 1000, 0.5, 0.4);
    std::vector<float> interleaved;
    for (float x : mono)
        for (int c = 0; c < channels; ++c)
            interleaved.push_back(x);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    QVERIFY(file);
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(mono.size()));
    sf_close(file);

    AudioFileReader reader;
    QVERIFY2(reader.open(path), reader.error().c_str());
    QCOMPARE(reader.sampleRate(), static_cast<double>(rate));
    QCOMPARE(reader.frames(), static_cast<std::int64_t>(mono.size()));
    std::vector<float> back;
    std::vector<float> block(1000);
    for (std::ptrdiff_t n; (n = reader.read(block)) > 0;)
        back.insert(back.end(), block.begin(), block.begin() + n);
    QCOMPARE(back.size(), mono.size());
    double worst = 0.0;
    for (std::size_t i = 2000; i + 2000 < mono.size(); ++i)
        worst = std::max(worst, static_cast<double>(std::abs(back[i] - mono[i])));
    QVERIFY2(worst <= tolerance, QByteArray::number(worst));
}

void TestCw::readerRefuses_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("text") << QByteArray("CAS2TFTFT\r\n");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("WAV header without samples") << QByteArray(
        "RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0"
        "data\0\0\0\0",
        44);
    QTest::newRow("truncated OGG") << QByteArray("OggS\0\x02\0\0\0\0\0\0\0\0", 14);
    QByteArray noise(4096, '\0');
    std::mt19937 rng(1);
    for (char &c : noise)
        c = static_cast<char>(rng());
    QTest::newRow("random bytes") << noise;
    QTest::newRow("WAV at 4 kHz (unsupported)") << QByteArray(
        "RIFF\x28\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\xa0\x0f\0\0\x40\x1f\0\0\x02\0\x10\0"
        "data\x04\0\0\0\x01\0\x02\0",
        48);
}

void TestCw::readerRefuses()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.wav");
    QVERIFY(writeFile(path, content));
    AudioFileReader reader;
    QVERIFY(!reader.open(path.toStdString()));
    QVERIFY(!reader.error().empty());
    std::vector<float> block(16);
    QCOMPARE(reader.read(block), std::ptrdiff_t(-1));

    AudioFileReader missing;
    QVERIFY(!missing.open(dir.filePath("none.wav").toStdString()));
    QVERIFY(!missing.error().empty());
}

void TestCw::decimator_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("hz");
    QTest::addColumn<bool>("passes");
    QTest::newRow("48 kHz, 1 kHz tone") << 48000.0 << 1000.0 << true;
    QTest::newRow("48 kHz, 3 kHz tone") << 48000.0 << 3000.0 << true;
    QTest::newRow("48 kHz, 9 kHz would alias") << 48000.0 << 9000.0 << false;
    QTest::newRow("192 kHz, 2 kHz tone") << 192000.0 << 2000.0 << true;
    QTest::newRow("44.1 kHz, 12 kHz would alias") << 44100.0 << 12000.0 << false;
    QTest::newRow("8 kHz passes through") << 8000.0 << 1000.0 << true;
}

void TestCw::decimator()
{
    QFETCH(double, rate);
    QFETCH(double, hz);
    QFETCH(bool, passes);
    Decimator d(rate);
    QVERIFY(d.workRate() >= 8000 && d.workRate() < 16000);
    const std::vector<float> in = tone(rate, hz, 0.5);
    std::vector<float> out;
    // Odd blocks: the groups across block ends must come out whole.
    for (std::size_t at = 0; at < in.size(); at += 777)
        d.process(
            std::span<const float>(in).subspan(at, std::min<std::size_t>(777, in.size() - at)),
            out);
    QCOMPARE(out.size(), in.size() / static_cast<std::size_t>(d.factor()));
    if (d.factor() > 1) {
        // The same samples as liquid-dsp's own decimator of that design, but
        // for the order floats are summed in.
        const auto m = static_cast<unsigned>(d.factor());
        firdecim_rrrf reference = firdecim_rrrf_create_kaiser(m, 8, 60.0f);
        firdecim_rrrf_set_scale(reference, 1.0f / static_cast<float>(m));
        std::vector<float> expected(out.size());
        firdecim_rrrf_execute_block(reference, const_cast<float *>(in.data()),
                                    static_cast<unsigned>(expected.size()), expected.data());
        firdecim_rrrf_destroy(reference);
        for (std::size_t i = 0; i < out.size(); ++i)
            QVERIFY2(std::abs(out[i] - expected[i]) < 1e-6f, QByteArray::number(int(i)));
    }
    double power = 0.0;
    for (std::size_t i = out.size() / 2; i < out.size(); ++i)
        power += out[i] * out[i];
    power /= static_cast<double>(out.size() - out.size() / 2);
    const double gainDb = 10 * std::log10(power / 0.125);
    if (passes)
        QVERIFY2(std::abs(gainDb) < 1.0, QByteArray::number(gainDb));
    else
        QVERIFY2(gainDb < -40.0, QByteArray::number(gainDb));
}

void TestCw::spectrogramPeak()
{
    Spectrogram s(8000);
    const std::vector<float> in = tone(8000, 1234, 0.2);
    int columns = 0;
    double peakHz = 0;
    s.process(in, [&](std::span<const float> c) {
        ++columns;
        const auto peak = std::max_element(c.begin(), c.end());
        peakHz = s.firstBinHz() + static_cast<double>(peak - c.begin()) * s.binHz();
    });
    QCOMPARE(columns, static_cast<int>(0.2 / s.columnPeriodS()));
    QVERIFY2(std::abs(peakHz - 1234) <= s.binHz() / 2, QByteArray::number(peakHz));
}

void TestCw::spectrogramPhase()
{
    // The complex bins are the powers' own, and the phase at the peak turns
    // by the tone's frequency times the hop: the tracker's fine frequency.
    Spectrogram s(8000);
    const double hz = 1234.5;
    const std::vector<float> in = tone(8000, hz, 0.5);
    std::vector<std::complex<float>> last;
    std::complex<double> turn = 0.0;
    double worstPower = 0.0;
    s.process(in, [&](std::span<const float> c) {
        const auto spectrum = s.spectrum();
        QCOMPARE(spectrum.size(), c.size());
        for (std::size_t b = 0; b < c.size(); ++b)
            worstPower
                = std::max(worstPower, static_cast<double>(std::abs(std::norm(spectrum[b]) - c[b])
                                                           / std::max(1e-3f, c[b])));
        const auto peak
            = static_cast<std::size_t>(std::max_element(c.begin(), c.end()) - c.begin());
        if (!last.empty())
            turn += std::complex<double>(spectrum[peak])
                    * std::conj(std::complex<double>(last[peak]));
        last.assign(spectrum.begin(), spectrum.end());
    });
    QVERIFY2(worstPower < 1e-4, QByteArray::number(worstPower));
    // The advance is known only modulo a turn: the hop's 250 Hz.
    const double perHop = std::arg(turn) / (2 * std::numbers::pi) / s.columnPeriodS();
    const double measured
        = perHop + std::round((hz - perHop) * s.columnPeriodS()) / s.columnPeriodS();
    QVERIFY2(std::abs(measured - hz) < 0.5, QByteArray::number(measured));
}

void TestCw::toneTracker_data()
{
    QTest::addColumn<double>("toneHz");
    QTest::addColumn<double>("drift");
    QTest::newRow("300 Hz") << 300.0 << 0.0;
    QTest::newRow("1000 Hz") << 1000.0 << 0.0;
    QTest::newRow("2800 Hz") << 2800.0 << 0.0;
    QTest::newRow("1000 Hz drifting 50 Hz/s") << 1000.0 << 50.0;
}

void TestCw::toneTracker()
{
    QFETCH(double, toneHz);
    QFETCH(double, drift);
    CwSignal s = sweep(toneHz, drift);
    s.noise = true;
    s.snrDb = 0;
    CwGenerator generator(s, {"CAS2T FTFT VVV"}); // about 7 s: drifts 350 Hz up
    const Tracked tracked = trackTone(render(generator), 8000);
    QVERIFY(tracked.locked);
    QCOMPARE(static_cast<int>(tracked.envelope.size()), tracked.columns); // every column once
    // Where the tone was keyed last, the tracker has it.
    const double keyedS = static_cast<double>(generator.totalSamples()) / 8000 - s.pauseS - 0.1;
    const double expected = toneHz + drift * (keyedS);
    const EnvelopeSample &e
        = tracked.envelope[static_cast<std::size_t>(keyedS / tracked.columnPeriodS)];
    QVERIFY2(std::abs(e.toneHz - expected) < 15,
             QByteArray::number(e.toneHz) + " for " + QByteArray::number(expected));
    QVERIFY(e.power > 10); // keyed: well over the noise
}

void TestCw::toneAfterPause_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<double>("drift");
    QTest::addColumn<double>("snrDb");
    QTest::addColumn<double>("minPower"); // over the noise per bin: well over it, keyed
    QTest::addColumn<int>("maxWrong");    // seeds of 12
    QTest::newRow("steady tone, 0 dB")
        << QString::fromStdString(frames(5, 1)[0]) << 0.0 << 0.0 << 10.0 << 0;
    // Up at 50 Hz/s to 1500 Hz, where it turns in the pause: the next frame
    // starts 100 Hz and more from where the drift carried the follower. At
    // -11 dB one column's power says little: the frequency is checked.
    QTest::newRow("drift turned in the pause, -11 dB")
        << "CAS2T FTFT 6AA" << 50.0 << -11.0 << 0.0 << 1;
}

void TestCw::toneAfterPause()
{
    // In a pause between frames the follower may wander off after the noise;
    // the first dash of the next frame must be heard at the tone all the same.
    QFETCH(QString, first);
    QFETCH(double, drift);
    QFETCH(double, snrDb);
    QFETCH(double, minPower);
    QFETCH(int, maxWrong);
    const std::vector<std::string> lines{first.toStdString(), "CAS2T"};
    CwSignal s; // 48 kHz, as a sound card gives
    s.leadInS = 0.5;
    s.pauseS = 5;
    s.driftHzPerS = drift;
    CwGenerator clean(s, lines);
    const std::vector<float> keying = render(clean);
    // The next frame's first keyed sample: after a gap of more than 3 s.
    std::size_t last = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < keying.size(); ++i) {
        if (std::abs(keying[i]) <= 0.01f)
            continue;
        if (last > 0 && i - last > 3 * 48000) {
            start = i;
            break;
        }
        last = i;
    }
    QVERIFY(start > 0);
    const double startS = static_cast<double>(start) / s.sampleRate;
    // The generator's drift turns at +500 Hz.
    const double turnS = drift > 0 ? 500 / drift : 1e9;
    const double expectedHz
        = 1000 + drift * std::min(startS, turnS) - drift * std::max(0.0, startS - turnS);
    if (drift > 0) // the turn lies in the pause
        QVERIFY(static_cast<double>(last) / s.sampleRate < turnS && startS > turnS);
    QStringList wrong;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        s.noise = true;
        s.snrDb = snrDb;
        s.seed = seed;
        CwGenerator generator(s, lines);
        const std::vector<float> audio = render(generator);
        Decimator decimator(s.sampleRate);
        std::vector<float> work;
        decimator.process(audio, work);
        const Tracked tracked = trackTone(work, decimator.workRate());
        // Inside the dash (0.16 s at 22 wpm), leaving its edges out.
        for (double t = startS + 0.03; t < startS + 0.13; t += 0.01) {
            const EnvelopeSample &e
                = tracked.envelope[static_cast<std::size_t>(t / tracked.columnPeriodS)];
            if (std::abs(e.toneHz - (expectedHz - drift * (t - startS))) > 15
                || e.power < minPower) {
                wrong << QString("seed %1: %2 Hz, power %3").arg(seed).arg(e.toneHz).arg(e.power);
                break;
            }
        }
    }
    QVERIFY2(wrong.size() <= maxWrong, qPrintable(wrong.join("; ")));
}

void TestCw::toneFollowsDrift_data()
{
    QTest::addColumn<double>("toneHz");
    QTest::addColumn<double>("drift");
    QTest::addColumn<double>("fadingDb");
    // -6 dB: the tone is weak in each spectrum, yet followed within a fraction
    // of a bin (16 Hz), as the slots' energy needs.
    QTest::newRow("steady, -6 dB") << 1000.0 << 0.0 << 0.0;
    QTest::newRow("rising 50 Hz/s, -6 dB") << 700.0 << 50.0 << 0.0;
    QTest::newRow("falling 50 Hz/s, -6 dB") << 1300.0 << -50.0 << 0.0;
    QTest::newRow("rising 50 Hz/s, -6 dB, fading 6 dB") << 700.0 << 50.0 << 6.0;
}

void TestCw::toneFollowsDrift()
{
    QFETCH(double, toneHz);
    QFETCH(double, drift);
    QFETCH(double, fadingDb);
    CwSignal s = sweep(toneHz, drift);
    s.fadingDb = fadingDb;
    const std::vector<std::string> text{"CAS2T FTFT 6AA N"};
    CwGenerator clean(s, text);
    const std::vector<float> keying = render(clean);
    const double seconds = static_cast<double>(keying.size()) / s.sampleRate;
    QVERIFY(std::abs(drift) * seconds < 500); // no turn at the drift's bounds
    s.noise = true;
    s.snrDb = -6;
    s.seed = 17;
    CwGenerator generator(s, text);
    const Tracked tracked = trackTone(render(generator), 8000);
    QVERIFY(tracked.locked);
    std::vector<double> errors;
    for (std::size_t c = 0; c < tracked.envelope.size(); ++c) {
        // A column's spectrum is centred half a window before its end; the
        // first 1.5 s find the tone and its drift.
        const double t = static_cast<double>(c + 1) * tracked.columnPeriodS - tracked.windowS / 2;
        if (t < 1.5 || !keyedAt(keying, s.sampleRate, t))
            continue;
        errors.push_back(std::abs(tracked.envelope[c].toneHz - (toneHz + drift * t)));
    }
    QVERIFY(errors.size() > 500);
    std::sort(errors.begin(), errors.end());
    const double median = errors[errors.size() / 2];
    const double p95 = errors[errors.size() * 95 / 100];
    QVERIFY2(median < 1.2 && p95 < 3.5,
             qPrintable(QString("median %1 Hz, 95 %: %2 Hz").arg(median).arg(p95)));
}

void TestCw::toneFollowsSteps_data()
{
    QTest::addColumn<double>("stepHz");
    // A listener retuning by hand: the tone is taken at its new frequency
    // from the step on, not once the half-second average has swung over.
    QTest::newRow("up 300 Hz") << 300.0;
    QTest::newRow("down 100 Hz") << -100.0;
    QTest::newRow("up 70 Hz") << 70.0;
}

void TestCw::toneFollowsSteps()
{
    QFETCH(double, stepHz);
    CwSignal s = sweep(1000, 0);
    const double stepS = 3.0;
    s.toneSteps = {{stepS, stepHz}};
    const std::vector<std::string> text{"CAS2T FTFT 6AA N"};
    CwGenerator clean(s, text);
    const std::vector<float> keying = render(clean);
    s.noise = true;
    s.snrDb = 0;
    s.seed = 17;
    CwGenerator generator(s, text);
    const Tracked tracked = trackTone(render(generator), 8000);
    QVERIFY(tracked.locked);
    // Keyed columns whose window lies wholly after the step, for half a second.
    int keyed = 0;
    QStringList wrong;
    for (std::size_t c = 0; c < tracked.envelope.size(); ++c) {
        const double t = static_cast<double>(c + 1) * tracked.columnPeriodS - tracked.windowS / 2;
        if (t - tracked.windowS / 2 < stepS || t > stepS + 0.5 || !keyedAt(keying, s.sampleRate, t))
            continue;
        ++keyed;
        const EnvelopeSample &e = tracked.envelope[c];
        if (std::abs(e.toneHz - (1000 + stepHz)) > 15 || e.power < 10)
            wrong << QString("%1 s: %2 Hz, power %3").arg(t).arg(e.toneHz).arg(e.power);
    }
    QVERIFY(keyed > 20);
    QVERIFY2(wrong.size() <= keyed / 10, qPrintable(wrong.join("; ")));
}

void TestCw::toneMedian_data()
{
    // The tracked tone column by column (2.5 ms), and the tone it should be
    // mixed at: a median over 0.2 s either side, where the tone stands no
    // further from it than apartHz.
    QTest::addColumn<QList<double>>("tones");
    QTest::addColumn<QList<double>>("expected");
    QTest::addColumn<double>("halfWindowS");
    QTest::addColumn<double>("apartHz");
    const double anywhere = std::numeric_limits<double>::infinity();
    QList<double> steady(400, 1000.0);
    QList<double> stray = steady;
    for (int i = 200; i < 240; ++i)
        stray[i] = 1030.0; // 0.1 s off by 30 Hz
    QTest::newRow("a stray of 0.1 s is left out") << stray << steady << 0.2 << anywhere;
    QList<double> nearStray = steady;
    for (int i = 200; i < 240; ++i)
        nearStray[i] = 1005.0;
    QTest::newRow("a stray within apartHz is left out") << nearStray << steady << 0.2 << 10.0;
    QTest::newRow("one further apart is kept: the tone moved") << stray << stray << 0.2 << 10.0;
    QList<double> step = steady;
    for (int i = 150; i < 400; ++i)
        step[i] = 1100.0;
    QTest::newRow("a step stays where it is") << step << step << 0.2 << anywhere;
    QList<double> slide;
    for (int i = 0; i < 400; ++i)
        slide << 1000.0 + 150.0 * i * 0.0025; // 150 Hz/s
    QList<double> slideInside = slide;
    for (int i = 0; i < 80; ++i) // the ends see one side only
        slideInside[i] = slideInside[399 - i] = -1.0;
    QTest::newRow("a slide stays on its line") << slide << slideInside << 0.2 << anywhere;
    QTest::newRow("no window: as it is") << stray << stray << 0.0 << anywhere;
    // Tones that repeat and jump about: the median of each window, sorted.
    QList<double> scattered;
    std::mt19937 rng(8);
    std::uniform_int_distribution<int> hz(0, 12);
    for (int i = 0; i < 400; ++i)
        scattered << 1000.0 + hz(rng);
    QList<double> medians;
    for (int i = 0; i < 400; ++i) {
        std::vector<double> window(scattered.begin() + std::max(0, i - 80),
                                   scattered.begin() + std::min(400, i + 81));
        std::sort(window.begin(), window.end());
        medians << window[window.size() / 2];
    }
    QTest::newRow("repeated tones: each window's median")
        << scattered << medians << 0.2 << anywhere;
}

void TestCw::toneMedian()
{
    QFETCH(QList<double>, tones);
    QFETCH(QList<double>, expected);
    QFETCH(double, halfWindowS);
    QFETCH(double, apartHz);
    ToneMedian median(0.0025, halfWindowS, apartHz);
    std::vector<EnvelopeSample> out;
    for (int i = 0; i < tones.size(); ++i) {
        EnvelopeSample e;
        e.toneHz = tones[i];
        e.power = static_cast<float>(i);
        median.push(e, out);
        if (halfWindowS == 0.0)
            QCOMPARE(out.size(), static_cast<std::size_t>(i + 1)); // at once
    }
    median.flush(out);
    QCOMPARE(out.size(), static_cast<std::size_t>(tones.size()));
    for (int i = 0; i < tones.size(); ++i) {
        QCOMPARE(out[static_cast<std::size_t>(i)].power,
                 static_cast<float>(i)); // each once, in order
        if (expected[i] >= 0.0)
            QCOMPARE(out[static_cast<std::size_t>(i)].toneHz, expected[i]);
    }
}

void TestCw::toneMedianAlongDrift_data()
{
    // 20 s of a tracked tone (4 ms columns) that strays about its true line
    // by up to 3 Hz each column, taken at the median over 2 s either side
    // where it stands within 10 Hz of it: how far the tones given stand from
    // the line (root mean square), away from the ends and any step.
    QTest::addColumn<double>("driftHzPerS");
    QTest::addColumn<double>("stepHz"); // at 10 s
    QTest::addColumn<double>("withinHz");
    QTest::newRow("steady") << 0.0 << 0.0 << 0.2;
    QTest::newRow("drifting at 50 Hz/s") << 50.0 << 0.0 << 0.2;
    QTest::newRow("drifting at -20 Hz/s") << -20.0 << 0.0 << 0.2;
    // Near a step a window's median leans to the other side's tones, and for
    // lineS after it its tones lie on no line (a drift's median is then only
    // its middle tone, as before lines): steadied less, but not smeared.
    QTest::newRow("a step of 60 Hz stays a step") << 0.0 << 60.0 << 1.0;
    QTest::newRow("a step while drifting") << 50.0 << 60.0 << 1.0;
}

void TestCw::toneMedianAlongDrift()
{
    QFETCH(double, driftHzPerS);
    QFETCH(double, stepHz);
    QFETCH(double, withinHz);
    constexpr double periodS = 0.004;
    constexpr int columns = 5000;
    ToneMedian median(periodS, 2.0, 10.0);
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> stray(-3.0, 3.0);
    const auto line = [&](int i) {
        return 1000.0 + driftHzPerS * i * periodS + (i >= columns / 2 ? stepHz : 0.0);
    };
    std::vector<EnvelopeSample> out;
    for (int i = 0; i < columns; ++i) {
        EnvelopeSample e;
        e.toneHz = line(i) + stray(rng);
        median.push(e, out);
    }
    median.flush(out);
    QCOMPARE(out.size(), static_cast<std::size_t>(columns));
    double squares = 0.0;
    int counted = 0;
    for (int i = 0; i < columns; ++i) {
        const bool nearEnd = i < 1000 || i >= columns - 500;
        const bool nearStep = stepHz != 0.0 && std::abs(i - columns / 2) < 50;
        if (nearEnd || nearStep)
            continue;
        const double off = out[static_cast<std::size_t>(i)].toneHz - line(i);
        squares += off * off;
        ++counted;
    }
    const double rms = std::sqrt(squares / counted);
    QVERIFY2(rms <= withinHz, qPrintable(QString("%1 Hz off the line").arg(rms)));
}

void TestCw::phaseReference_data()
{
    // Slots keyed two in five at about -13 dB (a keyed slot's energy 7 times
    // the noise's), the tone's phase turning by turn a slot; with
    // phasePerElement each element starts at a phase of its own (an
    // oscillator keyed with the key). After 400 slots of learning: how often
    // the phase foretold for a keyed slot is within 0.5 rad of its tone's, and
    // how concentrated it is said to be.
    QTest::addColumn<double>("turn");
    QTest::addColumn<bool>("phasePerElement");
    QTest::addColumn<double>("leastNear");
    QTest::addColumn<double>("leastConcentration");
    QTest::addColumn<double>("mostConcentration");
    QTest::newRow("a steady phase is foretold") << 0.0 << false << 0.9 << 5.0 << 1e9;
    QTest::newRow("a phase turning 0.8 rad a slot too") << 0.8 << false << 0.9 << 5.0 << 1e9;
    QTest::newRow("a phase per element: nothing foretold") << 0.0 << true << 0.0 << 0.0 << 0.1;
}

void TestCw::phaseReference()
{
    QFETCH(double, turn);
    QFETCH(bool, phasePerElement);
    QFETCH(double, leastNear);
    QFETCH(double, leastConcentration);
    QFETCH(double, mostConcentration);
    std::mt19937 rng(5);
    std::normal_distribution<double> gauss(0.0, std::sqrt(0.5)); // complex noise of power 1
    std::uniform_real_distribution<double> anyPhase(0.0, 2 * std::numbers::pi);
    constexpr int count = 1200;
    const double amplitude = std::sqrt(7.0);
    std::vector<PhaseReference::Neighbour> heard;
    std::vector<double> phases;
    double elementPhase = 0.0;
    for (int i = 0; i < count; ++i) {
        const bool keyed = i % 5 < 2;
        if (keyed && i % 5 == 0)
            elementPhase = phasePerElement ? anyPhase(rng) : 0.0;
        const double phase = turn * i + elementPhase;
        std::complex<double> sum(gauss(rng), gauss(rng));
        if (keyed)
            sum += std::polar(amplitude, phase);
        heard.push_back({sum, keyed ? 0.9 : 0.1, 0});
        phases.push_back(keyed ? phase : std::nan(""));
    }
    PhaseReference reference;
    int near = 0;
    int keyedSlots = 0;
    double concentration = 0.0;
    constexpr int learning = 400;
    const int reach = PhaseReference::neighbourSlots;
    for (int k = reach; k < count - reach; ++k) {
        std::vector<PhaseReference::Neighbour> around;
        for (int j = k - reach; j <= k + reach; ++j) {
            if (j != k)
                around.push_back({heard[j].sum, heard[j].keyed, j - k});
        }
        const PhaseReference::Foretold f = reference.foretell(around, 1.0);
        if (k == reach)
            QCOMPARE(f.concentration, 0.0); // nothing is trusted before it is learnt
        const bool keyed = !std::isnan(phases[static_cast<std::size_t>(k)]);
        if (keyed && std::norm(heard[k].sum) > 4.0)
            reference.learn(heard[k].sum, f);
        if (!keyed || k < learning)
            continue;
        ++keyedSlots;
        concentration += f.concentration;
        const double off
            = std::arg(f.direction * std::polar(1.0, -phases[static_cast<std::size_t>(k)]));
        near += std::abs(off) < 0.5 ? 1 : 0;
    }
    const double nearShare = static_cast<double>(near) / keyedSlots;
    concentration /= keyedSlots;
    QVERIFY2(nearShare >= leastNear, QByteArray::number(nearShare));
    QVERIFY2(concentration >= leastConcentration && concentration <= mostConcentration,
             QByteArray::number(concentration));
}

void TestCw::phaseToneRatio_data()
{
    // A slot of energy 4 where a keyed tone has 7 and the noise 1: with its
    // phase foretold, in the tone's phase it is likelier keyed than its energy
    // says, against it likelier noise; foretelling nothing, the energy's ratio.
    QTest::addColumn<double>("concentration");
    QTest::addColumn<double>("phaseOff");
    QTest::addColumn<int>("againstEnergy"); // the sign of the ratio less the energy's
    QTest::newRow("nothing foretold") << 0.0 << 0.0 << 0;
    QTest::newRow("in the phase foretold") << 20.0 << 0.1 << 1;
    QTest::newRow("against it") << 20.0 << 3.0 << -1;
}

void TestCw::phaseToneRatio()
{
    QFETCH(double, concentration);
    QFETCH(double, phaseOff);
    QFETCH(int, againstEnergy);
    const double signal = 6.0;
    const double noise = 1.0;
    const std::complex<double> sum = std::polar(2.0, phaseOff);
    const double energy
        = -signal / noise
          + std::log(std::cyl_bessel_i(0.0, 2 * std::sqrt(signal * std::norm(sum)) / noise));
    const double ratio = PhaseReference::toneRatio(signal, noise, sum, {{1.0, 0.0}, concentration});
    if (againstEnergy == 0)
        QVERIFY(std::abs(ratio - energy) < 1e-9);
    else
        QVERIFY2((ratio - energy) * againstEnergy > 1.0, QByteArray::number(ratio - energy));
}

void TestCw::recordingPhase_data()
{
    // A recording read with its slots' phase foretold, three frames of 180
    // characters: near the noise better than by energy alone, and no worse
    // where the phase foretells nothing or the tone moves (read by energy
    // alone, 34, 24 and 0 errors). Trusting the phase foretold without
    // following how well it agreed, a phase per element lost 65 characters;
    // mixing at the steadier tone where the tone moved, the drift lost 17.
    QTest::addColumn<CwSignal>("signal");
    QTest::addColumn<int>("maxErrors");
    auto make = [](double snrDb) {
        CwSignal s = signal8k();
        s.noise = true;
        s.snrDb = snrDb;
        s.seed = 23;
        return s;
    };
    QTest::newRow("-13 dB") << make(-13) << 18;
    CwSignal s = make(-13);
    s.phasePerElement = true;
    QTest::newRow("-13 dB, a phase per element") << s << 26;
    s = make(-6);
    s.driftHzPerS = 50;
    QTest::newRow("-6 dB, a drift of 50 Hz/s turning back") << s << 3;
}

void TestCw::recordingPhase()
{
    QFETCH(CwSignal, signal);
    QFETCH(int, maxErrors);
    const std::vector<std::string> sent = frames(43, 3);
    CwGenerator generator(signal, sent);
    const int errors = scoreDecoding(sent, decode(render(generator), signal.sampleRate, 4096,
                                                  CwDecoder::Pace::Recording))
                           .errors;
    QVERIFY2(errors <= maxErrors, QByteArray::number(errors));
}

void TestCw::toneBesideCarriers_data()
{
    // A receiver's birdie or another station's carrier, far stronger than
    // the beacon: the keyed tone is found and followed, not the steady one.
    QTest::addColumn<QList<double>>("carrierHz");
    QTest::addColumn<QList<double>>("carrierDb"); // over the keyed tone
    QTest::newRow("250 Hz above, 10 dB over") << QList<double>{1250} << QList<double>{10};
    QTest::newRow("400 Hz below, 20 dB over") << QList<double>{600} << QList<double>{20};
    QTest::newRow("one each side, 20 dB over") << QList<double>{700, 1500} << QList<double>{20, 20};
}

void TestCw::toneBesideCarriers()
{
    QFETCH(QList<double>, carrierHz);
    QFETCH(QList<double>, carrierDb);
    CwSignal s = sweep(1000, 0);
    s.pauseS = 2.5;
    const std::vector<std::string> text{"CAS2T FTFT 6AA N", "CAS2T 0"};
    CwGenerator clean(s, text);
    const std::vector<float> keying = render(clean);
    for (qsizetype i = 0; i < carrierHz.size(); ++i)
        s.carriers.push_back({carrierHz[i], carrierDb[i]});
    s.noise = true;
    s.snrDb = 0;
    s.seed = 17;
    CwGenerator generator(s, text);
    const Tracked tracked = trackTone(render(generator), 8000);
    QVERIFY(tracked.locked);
    // Every keyed column, the first frame's and the one after the pause.
    int keyed = 0;
    QStringList wrong;
    for (std::size_t c = 0; c < tracked.envelope.size(); ++c) {
        const double t = static_cast<double>(c + 1) * tracked.columnPeriodS - tracked.windowS / 2;
        if (!keyedAt(keying, s.sampleRate, t))
            continue;
        ++keyed;
        const EnvelopeSample &e = tracked.envelope[c];
        if (std::abs(e.toneHz - 1000) > 15 || e.power < 10)
            wrong << QString("%1 s: %2 Hz, power %3").arg(t).arg(e.toneHz).arg(e.power);
    }
    QVERIFY(keyed > 500);
    QVERIFY2(wrong.size() <= keyed / 100, qPrintable(wrong.mid(0, 10).join("; ")));
}

void TestCw::steadyCarriers_data()
{
    // Sixteen bins of noise (mean 1), a keyed tone in bin 12 (on 0.2 s at
    // 100, off 0.12 s), and in bin 3 a carrier of the given level; which bins
    // are steady after 3 s: the carrier and three bins either side.
    QTest::addColumn<double>("carrier"); // 0: none
    QTest::addColumn<QList<int>>("steady");
    QTest::newRow("a carrier and its skirts") << 100.0 << QList<int>{0, 1, 2, 3, 4, 5, 6};
    QTest::newRow("a carrier as weak as the noise is no carrier") << 1.0 << QList<int>{};
    QTest::newRow("no carrier: the keyed tone is not steady") << 0.0 << QList<int>{};
}

void TestCw::steadyCarriers()
{
    QFETCH(double, carrier);
    QFETCH(QList<int>, steady);
    constexpr int bins = 16;
    constexpr double period = 0.004;
    vostrel::cw::SteadyCarriers carriers(bins, period);
    std::mt19937_64 rng(3);
    std::exponential_distribution<float> noise(1.0f);
    std::vector<float> column(bins);
    std::vector<double> mean(bins, 0.0);
    bool knownAt1s = false;
    for (int c = 0; c < 750; ++c) {
        for (int b = 0; b < bins; ++b)
            column[static_cast<std::size_t>(b)] = noise(rng);
        column[3] += static_cast<float>(carrier);
        if (c % 80 < 50)
            column[12] += 100.0f;
        for (int b = 0; b < bins; ++b)
            mean[static_cast<std::size_t>(b)]
                += (column[static_cast<std::size_t>(b)] - mean[static_cast<std::size_t>(b)])
                   / std::min(c + 1, 375);
        carriers.push(column, mean, 1.0);
        if (c == 250)
            knownAt1s = carriers.known();
    }
    QVERIFY(!knownAt1s); // the first block starts in silence: two after it
    QVERIFY(carriers.known());
    QList<int> found;
    for (int b = 0; b < bins; ++b) {
        if (carriers.steady(static_cast<std::size_t>(b)))
            found << b;
    }
    QCOMPARE(found, steady);
    QCOMPARE(carriers.any(), !steady.isEmpty());
}

void TestCw::slotTimer_data()
{
    QTest::addColumn<double>("wpm");
    QTest::newRow("12 wpm") << 12.0;
    QTest::newRow("22 wpm") << 22.0;
    QTest::newRow("35 wpm") << 35.0;
}

void TestCw::slotTimer()
{
    QFETCH(double, wpm);
    // A keyed envelope straight on the column grid: 1 keyed, 0.05 not.
    const double period = 0.004;
    const double dot = 1.2 / wpm / period;
    std::mt19937 rng(5);
    const std::vector<int> keyed = keyedUnits("CAS2TFTFT1234567890ABCDEFGHIJ");
    SlotTimer timer(period);
    std::vector<Slot> cut;
    const double phase = 3.3;
    const auto columns = static_cast<int>((static_cast<double>(keyed.size()) * dot) + phase);
    for (int t = 0; t < columns; ++t) {
        const auto unit = static_cast<std::size_t>(std::max(0.0, (t - phase) / dot));
        const bool on = unit < keyed.size() && keyed[unit] == 1;
        const Baseband mixed{t, on ? std::complex<float>(1, 0) : 0.0f};
        timer.push(on ? 1.0f : 0.05f, {&mixed, 1}, cut);
    }
    timer.flush(cut);
    QVERIFY(timer.locked());
    QVERIFY2(std::abs(timer.wpm() / wpm - 1) < 0.01, QByteArray::number(timer.wpm()));
    // The slots are the keyed units, from the first.
    QVERIFY(cut.size() >= keyed.size() - 2);
    std::size_t first = 0;
    while (first < cut.size() && cut[first].energy < 0.5)
        ++first;
    int wrong = 0;
    for (std::size_t i = 0; i + first < cut.size() && i < keyed.size(); ++i)
        wrong += (cut[i + first].energy > 0.5) != (keyed[i] == 1);
    QCOMPARE(wrong, 0);
}

void TestCw::slotTimerLightKeying_data()
{
    QTest::addColumn<double>("wpm");
    QTest::addColumn<KeyingProportions>("keying");
    const KeyingProportions light{0.8, 1.2, 2.8, 3.2, 7.2};
    // Light keying fits a grid of two dots (fast) or of two thirds of one
    // (slow) as tidily; its runs on them are no Morse.
    QTest::newRow("light keying, 30 wpm") << 30.0 << light;
    QTest::newRow("light keying, 34 wpm") << 34.0 << light;
    QTest::newRow("light keying, 15 wpm") << 15.0 << light;
    QTest::newRow("light keying, 22 wpm") << 22.0 << light;
    QTest::newRow("even keying, 34 wpm") << 34.0 << KeyingProportions{};
    QTest::newRow("even keying, 12 wpm") << 12.0 << KeyingProportions{};
    QTest::newRow("heavy keying, 20 wpm") << 20.0 << KeyingProportions{1.2, 0.8, 3.2, 2.8, 6.8};
    QTest::newRow("dashes of 4 dots, 25 wpm") << 25.0 << KeyingProportions{1, 1, 4, 3, 7};
}

void TestCw::slotTimerLightKeying()
{
    QFETCH(double, wpm);
    QFETCH(KeyingProportions, keying);
    // A plainly keyed envelope (30 times the noise), smeared over 32 ms as
    // the spectrogram's window smears it.
    const double period = 0.004;
    const double dot = 1.2 / wpm / period;
    std::vector<float> keyed;
    auto key = [&](double dots, bool on) {
        const auto until = std::lround(static_cast<double>(keyed.size()) + dots * dot);
        keyed.resize(static_cast<std::size_t>(until), on ? 30.0f : 0.0f);
    };
    for (int frame = 0; frame < 2; ++frame) {
        key(3 / period / dot, false);
        for (const char c : std::string("CAS2TFTFT1234567890ABCDEF 5U7 36B N0E T41V")) {
            if (c == ' ') {
                key(keying.wordGap - keying.characterGap, false);
                continue;
            }
            for (const char e : morseElements(c)) {
                key(e == '-' ? keying.dash : keying.dot, true);
                key(keying.elementGap, false);
            }
            key(keying.characterGap - keying.elementGap, false);
        }
    }
    const int smear = 8; // columns
    std::mt19937 rng(9);
    std::exponential_distribution<float> noise(1.0f);
    SlotTimer timer(period);
    std::vector<Slot> cut;
    const auto columns = static_cast<std::ptrdiff_t>(keyed.size());
    for (std::ptrdiff_t t = 0; t < columns; ++t) {
        float sum = 0.0f;
        for (std::ptrdiff_t k = t - smear / 2; k < t + smear / 2; ++k)
            sum += keyed[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(k, 0, columns - 1))];
        const Baseband mixed{t, {}};
        timer.push(sum / smear + noise(rng), {&mixed, 1}, cut);
    }
    timer.flush(cut);
    QVERIFY(timer.locked());
    QVERIFY2(std::abs(timer.wpm() / wpm - 1) < 0.02, QByteArray::number(timer.wpm()));
}

void TestCw::slotTimerFoundLate()
{
    // A pass: the keying rises slowly out of the noise, so the grid is found
    // only well into it. The slots are still cut from the first, on the grid.
    const double period = 0.004;
    const double dot = 1.2 / 22 / period;
    std::vector<int> keyed;
    for (int i = 0; i < 4; ++i) {
        const std::vector<int> part = keyedUnits("CAS2TFTFT1234567890ABCDEFGHIJ");
        keyed.insert(keyed.end(), part.begin(), part.end());
    }
    const auto columns = static_cast<int>(static_cast<double>(keyed.size()) * dot);
    std::mt19937 rng(3);
    std::exponential_distribution<float> noise(1.0f);
    SlotTimer timer(period);
    std::vector<Slot> cut;
    double foundS = 0.0;
    auto amplitudeAt = [&](double t) { return static_cast<float>(t / columns); };
    for (int t = 0; t < columns; ++t) {
        const bool on = keyed[static_cast<std::size_t>(t / dot)] == 1;
        const float a = on ? amplitudeAt(t) : 0.0f;
        const Baseband mixed{t, std::complex<float>(a, 0)};
        timer.push(a * a * 2.0f + noise(rng), {&mixed, 1}, cut);
        if (timer.locked() && foundS == 0.0)
            foundS = t * period;
    }
    timer.flush(cut);
    QVERIFY2(foundS > 30.0, QByteArray::number(foundS)); // a frame or more in
    QVERIFY(!cut.empty());
    QVERIFY2(cut.front().end * period < 2 * dot * period, QByteArray::number(cut.front().end));
    int wrong = 0;
    for (const Slot &slot : cut) {
        const double mid = slot.end - dot / 2;
        const auto unit = static_cast<std::size_t>(mid / dot);
        if (unit >= keyed.size())
            break;
        const float a = amplitudeAt(mid);
        wrong += (slot.energy > 0.25 * a * a) != (keyed[unit] == 1);
    }
    QCOMPARE(wrong, 0);
}

void TestCw::slotTimerSpinFading_data()
{
    QTest::addColumn<double>("periodS");
    QTest::addColumn<double>("depthDb");
    QTest::addColumn<double>("snrDb");
    QTest::addColumn<double>("wpm");
    QTest::addColumn<int>("seed");      // of the noise
    QTest::addColumn<int>("frameSeed"); // of the frame keyed
    QTest::newRow("20 dB every second, +20 dB") << 1.0 << 20.0 << 20.0 << 22.0 << 101 << 41;
    QTest::newRow("20 dB every second, +20 dB, other keying")
        << 1.0 << 20.0 << 20.0 << 22.0 << 43 << 43;
    QTest::newRow("20 dB every 0.7 s, +25 dB, 18 wpm") << 0.7 << 20.0 << 25.0 << 18.0 << 102 << 102;
    QTest::newRow("10 dB every second, +10 dB") << 1.0 << 10.0 << 10.0 << 22.0 << 103 << 103;
}

void TestCw::slotTimerSpinFading()
{
    // A strong tone fading deeply and back every second or so (a tumbling
    // satellite): the dot length found first is the keying's own. Before, it
    // was fitted on the loudest seconds alone, up to a fifth off, and the
    // first frame was cut on a wrong grid.
    QFETCH(double, periodS);
    QFETCH(double, depthDb);
    QFETCH(double, snrDb);
    QFETCH(double, wpm);
    QFETCH(int, seed);
    QFETCH(int, frameSeed);
    CwSignal s = signal8k();
    s.noise = true;
    s.snrDb = snrDb;
    s.wpm = wpm;
    s.seed = seed;
    s.spinFading = {periodS, depthDb};
    CwGenerator generator(s, frames(static_cast<std::uint64_t>(frameSeed), 1));
    const Tracked tracked = trackTone(render(generator), s.sampleRate);
    QVERIFY(tracked.locked);
    SlotTimer timer(tracked.columnPeriodS);
    std::vector<Slot> cut;
    double lockedWpm = 0.0;
    for (std::size_t t = 0; t < tracked.envelope.size() && lockedWpm == 0.0; ++t) {
        const Baseband mixed{static_cast<std::int64_t>(t), {}};
        timer.push(tracked.envelope[t].power, {&mixed, 1}, cut);
        if (timer.locked())
            lockedWpm = timer.wpm();
    }
    QVERIFY2(std::abs(lockedWpm / wpm - 1) < 0.005, QByteArray::number(lockedWpm));
}

void TestCw::slotTimerAfterPause_data()
{
    QTest::addColumn<double>("wpm");
    QTest::addColumn<double>("shift"); // of the second frame's grid, in dots
    QTest::newRow("12 wpm, half a dot") << 12.0 << 0.5;
    QTest::newRow("22 wpm, half a dot") << 22.0 << 0.5;
    QTest::newRow("22 wpm, a third of a dot") << 22.0 << 0.33;
    QTest::newRow("35 wpm, half a dot") << 35.0 << 0.5;
}

void TestCw::slotTimerAfterPause()
{
    // Two frames five seconds apart, the second on a grid shifted by part of
    // a dot: it is cut on its own grid from its first slot. Its baseband,
    // mixed again before it is cut, is what the slots hold.
    QFETCH(double, wpm);
    QFETCH(double, shift);
    const double period = 0.004;
    const double dot = 1.2 / wpm / period;
    const std::vector<int> keyed = keyedUnits("CAS2TFTFT1234567890ABCDEFGHIJ");
    const double second
        = 2.0 / period + static_cast<double>(keyed.size()) * dot + 5.0 / period + shift * dot;
    const auto columns = static_cast<int>(second + (static_cast<double>(keyed.size()) + 8) * dot);
    auto unitAt = [&](int t) -> int {
        for (const double start : {2.0 / period, second}) {
            const double u = (t - start) / dot;
            if (u >= 0 && u < static_cast<double>(keyed.size()))
                return keyed[static_cast<std::size_t>(u)];
        }
        return 0;
    };
    SlotTimer timer(period);
    std::vector<Slot> cut;
    const auto held = static_cast<int>(second + dot); // its first slot, not yet cut
    std::vector<Baseband> mixed;
    for (int t = 0; t < columns; ++t) {
        const bool on = unitAt(t) == 1;
        // The second frame first heard at a wrong tone: nothing in the baseband,
        // until the mixer gives its columns again, mixed at the right tone.
        const bool mixedWrong = t >= static_cast<int>(second) && t < held;
        mixed.clear();
        if (t == held) {
            for (auto u = static_cast<int>(second); u < held; ++u)
                mixed.push_back({u, unitAt(u) == 1 ? std::complex<float>(1, 0) : 0.0f});
        }
        mixed.push_back(
            {t, on && !mixedWrong ? std::complex<float>(1, 0) : std::complex<float>(0, 0)});
        timer.push(on ? 1.0f : 0.05f, mixed, cut);
    }
    timer.flush(cut);
    QVERIFY(timer.locked());
    // The slots of the second frame: the first keyed one after the pause.
    std::size_t first = cut.size();
    while (first > 0 && !cut[first - 1].paused)
        --first;
    while (first < cut.size() && cut[first].energy < 0.5)
        ++first;
    QVERIFY(first > 0 && first < cut.size());
    int wrong = 0;
    for (std::size_t i = 0; i + first < cut.size() && i < keyed.size(); ++i)
        wrong += (cut[i + first].energy > 0.5) != (keyed[i] == 1);
    QCOMPARE(wrong, 0);
    QVERIFY(cut.size() - first >= keyed.size());
}

void TestCw::levelTracker()
{
    // Noise energy exponential with mean 1, keyed slots 20 above it, fading
    // down by 6 dB half way: the ratios keep their sign.
    std::mt19937 rng(9);
    std::exponential_distribution<double> noise(1.0);
    LevelTracker level;
    std::vector<SlotLlr> llrs;
    std::vector<int> keyed;
    for (int i = 0; i < 400; ++i) {
        const bool on = (i % 5) < 2;
        const double signal = i < 200 ? 20.0 : 5.0;
        keyed.push_back(on);
        level.push({(on ? signal : 0.0) + noise(rng)}, llrs);
    }
    level.flush(llrs);
    QCOMPARE(llrs.size(), keyed.size());
    int wrong = 0;
    for (std::size_t i = 0; i < llrs.size(); ++i)
        wrong += (llrs[i].keyed > 0) != (keyed[i] == 1);
    QVERIFY2(wrong <= 20, QByteArray::number(wrong));
}

void TestCw::levelsKeptThroughPause()
{
    // Keyed slots 20 over the noise, then noise taken for keying after the
    // frame's end wears the keyed level down; from the pause on, the levels
    // are those of the frame's last plainly keyed slot, and stay, so the
    // pause's noise stays plainly unkeyed.
    std::mt19937 rng(4);
    std::exponential_distribution<double> noise(1.0);
    LevelTracker level;
    std::vector<SlotLlr> llrs;
    for (int i = 0; i <= 200; ++i)
        level.push({(i % 3 == 2 ? 20.0 : 0.0) + noise(rng)}, llrs);
    // A slot is decided once the next is in.
    level.push({6.0 + noise(rng)}, llrs);
    const double keyed = level.contrast();
    for (int i = 0; i < 11; ++i)
        level.push({6.0 + noise(rng)}, llrs);
    QVERIFY(level.contrast() < keyed);
    llrs.clear();
    for (int i = 0; i < 400; ++i)
        level.push({noise(rng), 0.05, true}, llrs);
    QCOMPARE(level.contrast(), keyed);
    QCOMPARE(llrs.size(), std::size_t{400});
    QVERIFY(std::count_if(llrs.begin(), llrs.end(), [](const SlotLlr &l) { return l.keyed > 0; })
            <= 8);
    level.push({25.0}, llrs);
    level.flush(llrs);
    QVERIFY(level.contrast() != keyed); // following again
}

void TestCw::levelsShrugOffOutliers_data()
{
    QTest::addColumn<int>("hits");      // in a row, each far over the keyed level
    QTest::addColumn<double>("energy"); // over the noise
    QTest::newRow("a click") << 1 << 1e6;
    QTest::newRow("an absurd value") << 1 << 1e30;
}

void TestCw::levelsShrugOffOutliers()
{
    // Keyed slots 20 over the noise with a slot of a click that got past the
    // blanker: a second after it (20 slots) every slot's ratio has its sign
    // again.
    QFETCH(int, hits);
    QFETCH(double, energy);
    std::mt19937 rng(12);
    std::exponential_distribution<double> noise(1.0);
    LevelTracker level;
    std::vector<SlotLlr> llrs;
    std::vector<int> keyed;
    for (int i = 0; i < 400; ++i) {
        const bool on = i % 3 == 0;
        keyed.push_back(on);
        const bool hit = i >= 150 && i < 150 + hits;
        level.push({hit ? energy : (on ? 20.0 : 0.0) + noise(rng)}, llrs);
    }
    level.flush(llrs);
    QCOMPARE(llrs.size(), keyed.size());
    int wrong = 0;
    for (std::size_t i = 150 + static_cast<std::size_t>(hits) + 20; i < llrs.size(); ++i)
        wrong += (llrs[i].keyed > 0) != (keyed[i] == 1);
    QVERIFY2(wrong <= 2, QByteArray::number(wrong));
}

void TestCw::silenceIsNoNoise()
{
    // A squelch: digital silence, then a strong signal (keyed 100 over the
    // noise) whose gaps hold noise. The silence is no noise level: a gap's
    // noise five times its mean is still a gap, not a faded dot.
    std::mt19937 rng(4);
    std::exponential_distribution<double> noise(1.0);
    LevelTracker level;
    std::vector<SlotLlr> llrs;
    std::vector<double> energies(40, 0.0);
    for (int i = 0; i < 60; ++i)
        energies.push_back(i % 4 == 0 ? 100.0 + noise(rng) : std::min(noise(rng), 2.0));
    const std::size_t spike = 40 + 50; // the middle of three gaps
    energies[spike] = 5.0;
    for (const double e : energies)
        level.push({e}, llrs);
    level.flush(llrs);
    QCOMPARE(llrs.size(), energies.size());
    QVERIFY2(llrs[spike].keyed < 0, QByteArray::number(llrs[spike].keyed));
}

void TestCw::levelFigure_data()
{
    QTest::addColumn<double>("summedS"); // the audio a slot sums
    QTest::addColumn<double>("snrDb");   // the tone over the noise in 2500 Hz
    QTest::newRow("12 wpm, -6 dB") << 0.09 << -6.0;
    QTest::newRow("22 wpm, 0 dB") << 0.049 << 0.0;
    QTest::newRow("35 wpm, 20 dB") << 0.031 << 20.0;
}

void TestCw::levelFigure()
{
    // A slot sums its audio coherently: noise of a band one over the time
    // summed, so its keyed excess over the noise is the tone's power over the
    // noise in that band. Slots keyed every other one, complex noise of power 1.
    QFETCH(double, summedS);
    QFETCH(double, snrDb);
    const double excess = std::pow(10.0, snrDb / 10.0) * 2500.0 * summedS;
    std::mt19937 rng(6);
    std::normal_distribution<double> gauss(0.0, std::sqrt(0.5));
    LevelTracker level;
    std::vector<SlotLlr> llrs;
    double sum = 0.0; // the figure over the last half, as a display shows it
    for (int i = 0; i < 600; ++i) {
        const double amplitude = i % 2 ? std::sqrt(excess) : 0.0;
        level.push({std::norm(std::complex<double>(amplitude + gauss(rng), gauss(rng))), 0.05,
                    false, summedS},
                   llrs);
        if (i >= 300)
            sum += level.snrDb(2500.0);
    }
    QVERIFY2(std::abs(sum / 300 - snrDb) < 0.5, QByteArray::number(sum / 300));
}

void TestCw::levelThroughFading_data()
{
    QTest::addColumn<double>("keyedDb"); // over the noise
    QTest::addColumn<double>("fadingDb");
    QTest::addColumn<double>("periodS");
    QTest::addColumn<double>("maxWrong");
    // Slots as the mixer gives them at -6 dB and 22 wpm: the keyed energy 14 dB
    // over the noise, fading +-6 dB over 5 s (as the drift row of the bench).
    QTest::newRow("steady") << 14.0 << 0.0 << 5.0 << 0.005;
    QTest::newRow("fading 6 dB") << 14.0 << 6.0 << 5.0 << 0.04;
    // A tumbling satellite far over the noise: 20 dB down and back every
    // second. Before, the troughs' keying was read as gaps.
    QTest::newRow("spin fading 20 dB, 1 s") << 40.0 << 10.0 << 1.0 << 0.005;
}

void TestCw::levelThroughFading()
{
    QFETCH(double, keyedDb);
    QFETCH(double, fadingDb);
    QFETCH(double, periodS);
    QFETCH(double, maxWrong);
    // The keying of beacon frames on the slot grid, 20 slots of pause between.
    std::vector<int> keyed;
    for (const std::string &line : frames(23, 4)) {
        const std::vector<int> units = keyedUnits(withoutBlanks(line));
        keyed.insert(keyed.end(), units.begin(), units.end());
        keyed.insert(keyed.end(), 20, 0);
    }
    // A slot's energy: the tone's amplitude plus complex noise of mean power 1.
    std::mt19937 rng(4);
    std::normal_distribution<double> gauss(0.0, std::sqrt(0.5));
    const double slotS = 1.2 / 22;
    LevelTracker level;
    std::vector<SlotLlr> llrs;
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        const double fade = std::pow(
            10.0, fadingDb * std::sin(2 * std::numbers::pi * i * slotS / periodS) / 10.0);
        const double amplitude = keyed[i] ? std::sqrt(std::pow(10.0, keyedDb / 10.0) * fade) : 0.0;
        level.push({std::norm(std::complex<double>(amplitude + gauss(rng), gauss(rng)))}, llrs);
    }
    level.flush(llrs);
    QCOMPARE(llrs.size(), keyed.size());
    int wrong = 0;
    for (std::size_t i = 0; i < llrs.size(); ++i)
        wrong += (llrs[i].keyed > 0) != (keyed[i] == 1);
    const double fraction = static_cast<double>(wrong) / static_cast<double>(keyed.size());
    QVERIFY2(fraction <= maxWrong, QByteArray::number(fraction));
}

void TestCw::levelNearTheNoise_data()
{
    QTest::addColumn<double>("keyedDb"); // over the noise
    QTest::addColumn<double>("maxScatter");
    // Slots as the mixer gives them at -13 and -10 dB, 22 wpm: one keyed
    // slot's energy scatters by half its mean and more. Before, the keyed
    // level followed about seven slots and wobbled by a fifth (0.22 and
    // 0.17); near the noise floor the ratios moved with it. Now 0.10.
    QTest::newRow("-13 dB") << 8.0 << 0.13;
    QTest::newRow("-10 dB") << 11.0 << 0.13;
}

void TestCw::levelNearTheNoise()
{
    QFETCH(double, keyedDb);
    QFETCH(double, maxScatter);
    std::vector<int> keyed;
    for (const std::string &line : frames(31, 3)) {
        const std::vector<int> units = keyedUnits(withoutBlanks(line));
        keyed.insert(keyed.end(), units.begin(), units.end());
    }
    std::mt19937 rng(6);
    std::normal_distribution<double> gauss(0.0, std::sqrt(0.5));
    const double amplitude = std::sqrt(std::pow(10.0, keyedDb / 10.0));
    LevelTracker level;
    std::vector<SlotLlr> llrs;
    // The keyed energy over the noise energy, as the tracker has it, after
    // the first frame: how far it wobbles about its mean.
    std::vector<double> contrasts;
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        const double a = keyed[i] ? amplitude : 0.0;
        level.push({std::norm(std::complex<double>(a + gauss(rng), gauss(rng)))}, llrs);
        if (i > keyed.size() / 3)
            contrasts.push_back(level.contrast());
    }
    const auto n = static_cast<double>(contrasts.size());
    const double mean = std::accumulate(contrasts.begin(), contrasts.end(), 0.0) / n;
    double squares = 0.0;
    for (const double c : contrasts)
        squares += (c / mean - 1.0) * (c / mean - 1.0);
    const double scatter = std::sqrt(squares / n);
    QVERIFY2(scatter <= maxScatter, QByteArray::number(scatter));
}

void TestCw::fadingDeeplyHolds_data()
{
    QTest::addColumn<double>("firstDb"); // fading +-dB, every second
    QTest::addColumn<double>("thenDb");
    QTest::addColumn<bool>("deeply");
    // Spin fading's spread over the latest keyed slots swings as its troughs
    // fall on keying or on gaps; for a while it may stay under what first
    // told it (13 dB). Before, the decoder then took a strong signal's
    // keying runs again, and a frame went to them that they could not read.
    QTest::newRow("deep, then 11 dB for a while") << 10.0 << 6.0 << true;
    QTest::newRow("deep, then steady") << 10.0 << 0.0 << false;
    QTest::newRow("never deeper than 11 dB") << 6.0 << 6.0 << false;
}

void TestCw::fadingDeeplyHolds()
{
    QFETCH(double, firstDb);
    QFETCH(double, thenDb);
    QFETCH(bool, deeply);
    const std::vector<std::string> sent = frames(29, 2);
    const std::vector<int> keyed = keyedUnits(withoutBlanks(sent[0] + sent[1]));
    // Far over the noise (40 dB): only the fading spreads the keyed slots.
    std::mt19937 rng(5);
    std::normal_distribution<double> gauss(0.0, std::sqrt(0.5));
    const double slotS = 1.2 / 22;
    LevelTracker level;
    std::vector<SlotLlr> llrs;
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        const double fadingDb = i < keyed.size() / 2 ? firstDb : thenDb;
        const double fade
            = std::pow(10.0, fadingDb * std::sin(2 * std::numbers::pi * i * slotS) / 10.0);
        const double amplitude = keyed[i] ? std::sqrt(1e4 * fade) : 0.0;
        level.push({std::norm(std::complex<double>(amplitude + gauss(rng), gauss(rng)))}, llrs);
    }
    QCOMPARE(level.fadingDeeply(), deeply);
}

void TestCw::characterDecider_data()
{
    QTest::addColumn<QString>("elements"); // '.' '-' ' ' (char gap) '/' (word gap) '|' (pause)
    QTest::addColumn<QString>("text");
    QTest::newRow("a word") << ".--. .- .-. .. ..."
                            << "PARIS\n";
    QTest::newRow("word gap") << "-.-. --.-/-.-. --.-"
                              << "CQ CQ\n";
    QTest::newRow("pause ends the line") << "..|--"
                                         << "I\nM\n";
    QTest::newRow("no character") << "..--.-"
                                  << "*\n";
    QTest::newRow("prosign") << "...-.-"
                             << "<SK>\n";
    QTest::newRow("digits and punctuation") << ".---- ..--- -..-."
                                            << "12/\n";
}

void TestCw::characterDecider()
{
    QFETCH(QString, elements);
    QFETCH(QString, text);
    std::string out;
    CharacterDecider decider([&out](std::string_view t, double) { out += t; },
                             vostrel::frameGrammar());
    const double dotS = 0.05; // a pause is 30 slots
    auto feed = [&](int n, double llr) {
        for (int i = 0; i < n; ++i)
            decider.push(llr, dotS, 0.0);
    };
    feed(5, -10);
    for (int i = 0; i < elements.size(); ++i) {
        const QChar c = elements[i];
        const bool last = i + 1 == elements.size() || QString(" /|").contains(elements[i + 1]);
        if (c == '.' || c == '-') {
            feed(c == '.' ? 1 : 3, 10);
            feed(1, last ? -10 : -10);
        } else if (c == ' ') {
            feed(2, -10);
        } else if (c == '/') {
            feed(6, -10);
        } else {
            feed(40, -10);
        }
    }
    feed(5, -10);
    decider.flush();
    QCOMPARE(QString::fromStdString(out), text);
}

void TestCw::priorFollowsTheGrammar_data()
{
    // A plain dot, then a dash in doubt: an A if the dash was keyed, an E and
    // noise if not. Heard alone it is an A; the grammar decides in the noise.
    QTest::addColumn<QStringList>("grammar");
    QTest::addColumn<QString>("text");
    QTest::newRow("no grammar: as heard") << QStringList{} << "A\n";
    QTest::newRow("a place of any character") << QStringList{""} << "A\n";
    QTest::newRow("a place of A") << QStringList{"A"} << "A\n";
    QTest::newRow("a place of E") << QStringList{"E"} << "E\n";
}

void TestCw::priorFollowsTheGrammar()
{
    QFETCH(QStringList, grammar);
    QFETCH(QString, text);
    LineGrammar places;
    for (const QString &p : grammar)
        places.push_back(p.toStdString());
    std::vector<double> llrs(5, -6.0);
    llrs.insert(llrs.end(), {12.0, -6.0, 0.3, 0.3, 0.3});
    QCOMPARE(QString::fromStdString(decided(llrs, places)), text);
}

void TestCw::aDashThatFades_data()
{
    // Keyed, a slot as quiet as a gap, keyed: a dash whose middle faded into
    // the noise, or two dots. Where dashes may fade, the grammar decides.
    QTest::addColumn<QStringList>("grammar");
    QTest::addColumn<double>("dipInDash");
    QTest::addColumn<QString>("text");
    QTest::newRow("no fading: two dots") << QStringList{"T"} << 0.0 << "I\n";
    QTest::newRow("fading, a place of T: the dash") << QStringList{"T"} << 0.05 << "T\n";
    QTest::newRow("fading, a place of I: two dots") << QStringList{"I"} << 0.05 << "I\n";
    QTest::newRow("fading, no grammar: as heard") << QStringList{} << 0.05 << "I\n";
}

void TestCw::aDashThatFades()
{
    QFETCH(QStringList, grammar);
    QFETCH(double, dipInDash);
    QFETCH(QString, text);
    LineGrammar places;
    for (const QString &p : grammar)
        places.push_back(p.toStdString());
    std::vector<double> llrs(5, -25.0);
    llrs.insert(llrs.end(), {25.0, -25.0, 25.0});
    QCOMPARE(QString::fromStdString(decided(llrs, places, dipInDash)), text);
}

void TestCw::dipOrGap_data()
{
    // Free text, where 5 and V are as likely: "...." then a dash whose middle
    // slot is as quiet as a gap ('~'), with what the slot says of a dip left
    // in it. Before, such a dash always split. Dashes dipped in characters
    // that cannot split ('0' with a dip) teach how often dashes dip; once
    // dips are frequent, a dash's end slot that lost a piece (faint) tells a
    // longer dip.
    QTest::addColumn<QString>("before"); // characters keyed first, '~' a dipped dash
    QTest::addColumn<double>("faded");   // the V's middle slot: a dip over a gap
    QTest::addColumn<double>("faint");   // the V's dash's first slot: part of the level
    QTest::addColumn<QString>("text");
    const QString dipsOften = "~----" + QString(" ~----").repeated(9) + " ";
    QTest::newRow("a gap: 5") << "" << -0.5 << 0.0 << "5\n";
    QTest::newRow("much of the tone left: V") << "" << 4.0 << 0.0 << "V\n";
    QTest::newRow("a little left, dips rare: 5") << "" << 2.5 << 0.0 << "5\n";
    QTest::newRow("a little left, dips often: V") << dipsOften << 2.5 << 0.0 << "0000000000V\n";
    QTest::newRow("dashes seen whole: 5") << "----- ----- ----- ----- ----- ----- ----- ----- "
                                             "----- ----- "
                                          << 2.5 << 0.0 << "00000000005\n";
    QTest::newRow("a longer dip, dips rare: 5") << "" << -0.5 << 4.0 << "5\n";
    QTest::newRow("a longer dip, dips often: V") << dipsOften << -0.5 << 4.0 << "0000000000V\n";
    QTest::newRow("nothing taken, dips often: 5") << dipsOften << -0.5 << -4.0 << "00000000005\n";
}

void TestCw::dipOrGap()
{
    QFETCH(QString, before);
    QFETCH(double, faded);
    QFETCH(double, faint);
    QFETCH(QString, text);
    const SlotLlr gap{-10.0, -1.0}; // nothing of the tone: no dip either
    std::vector<SlotLlr> ratios(5, gap);
    auto key = [&ratios, &gap](const QString &elements, double middle, double first) {
        for (QChar e : elements) {
            if (e == ' ') {
                ratios.insert(ratios.end(), 2, gap);
                continue;
            }
            ratios.push_back(e == '~' ? SlotLlr{10.0, 0.0, first} : SlotLlr{10.0});
            if (e != '.') {
                ratios.push_back(e == '~' ? SlotLlr{-10.0, middle} : SlotLlr{10.0});
                ratios.push_back({10.0});
            }
            ratios.push_back(gap);
        }
    };
    key(before, -0.5, 0.0);
    key("...~", faded, faint);
    QCOMPARE(QString::fromStdString(decided(ratios, LineGrammar{}, 0.05, gap)), text);
}

void TestCw::wordGapsLearnt_data()
{
    // Lines of a grammar of three places, B or N, B or N, and 5, in slots:
    // '#' keyed, '_' not, 'w' a little more keyed than not. A gap in doubt is
    // a word gap with two faint dots in it: after an N it may be a B and a
    // character gap. Alone, the dots make B; the lines before it teach
    // whether a word gap follows the place, in a line spaced into words so
    // far or not.
    QTest::addColumn<QStringList>("before"); // each line keyed five times first
    QTest::addColumn<QString>("beforeText");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("text");
    const QString n = "###_#", b = "###_#_#_#", five = "#_#_#_#_#";
    const QString gap = "___", word = "_______", doubt = "_w_w___";
    const QString spaced = n + word + n + gap + five;
    const QString unspaced = n + gap + n + gap + five;
    const QString allSpaced = n + word + n + word + five;
    QTest::newRow("nothing learnt: B")
        << QStringList{} << "" << n + doubt + n + gap + five << "BN5\n";
    QTest::newRow("word gaps learnt: N N") << QStringList{spaced} << "N N5\n"
                                           << n + doubt + n + gap + five << "N N5\n";
    QTest::newRow("character gaps learnt: B") << QStringList{unspaced} << "NN5\n"
                                              << n + doubt + n + gap + five << "BN5\n";
    QTest::newRow("word gaps learnt, a plain B: B") << QStringList{spaced} << "N N5\n"
                                                    << b + gap + n + gap + five << "BN5\n";
    QTest::newRow("lines spaced or not, this one spaced: N 5")
        << QStringList{allSpaced, unspaced} << "N N 5\nNN5\n"
        << n + word + n + doubt + five << "N N 5\n";
    QTest::newRow("lines spaced or not, this one not: B5")
        << QStringList{allSpaced, unspaced} << "N N 5\nNN5\n"
        << n + gap + n + doubt + five << "NB5\n";
}

void TestCw::wordGapsLearnt()
{
    QFETCH(QStringList, before);
    QFETCH(QString, beforeText);
    QFETCH(QString, line);
    QFETCH(QString, text);
    std::vector<double> llrs;
    auto key = [&llrs](const QString &pattern) {
        for (QChar c : pattern)
            llrs.push_back(c == '#' ? 10.0 : c == 'w' ? 0.8 : -10.0);
        llrs.insert(llrs.end(), 40, -10.0); // a pause ends the line
    };
    for (int i = 0; i < 5; ++i) {
        for (const QString &l : before)
            key(l);
    }
    key(line);
    QCOMPARE(QString::fromStdString(decided(llrs, LineGrammar{"BN", "BN", "5"})),
             beforeText.repeated(5) + text);
}

void TestCw::fadedOrGapSlot_data()
{
    // Slots keyed 30 dB over the noise, then one more: a dip leaves part of
    // the tone, which says so; a gap or a weak signal says nothing of a dip.
    // A keyed slot that lost a piece to a dip is faint; one at the level not.
    QTest::addColumn<bool>("faint");     // the ratio looked at: faint, else faded
    QTest::addColumn<double>("keyedDb"); // the keyed level over the noise
    QTest::addColumn<double>("slotDb");  // the last slot's tone under the keyed level
    QTest::addColumn<double>("least");   // its ratio, at least ...
    QTest::addColumn<double>("most");    // ... and at most
    QTest::newRow("a dip of 15 dB") << false << 30.0 << 15.0 << 2.0 << 25.0;
    QTest::newRow("a dip of 20 dB") << false << 30.0 << 20.0 << 1.0 << 25.0;
    QTest::newRow("a gap") << false << 30.0 << 200.0 << -3.0 << 0.0;
    QTest::newRow("a weak signal's dip") << false << 8.0 << 15.0 << -0.5 << 0.5;
    QTest::newRow("half the amplitude: faint") << true << 20.0 << 6.0 << 2.0 << 25.0;
    QTest::newRow("at the level: not faint") << true << 20.0 << 0.0 << -25.0 << -2.0;
}

void TestCw::fadedOrGapSlot()
{
    QFETCH(bool, faint);
    QFETCH(double, keyedDb);
    QFETCH(double, slotDb);
    QFETCH(double, least);
    QFETCH(double, most);
    std::mt19937 rng(8);
    std::normal_distribution<double> gauss(0.0, std::sqrt(0.5));
    const double keyed = std::pow(10.0, keyedDb / 10.0);
    auto slot = [&](double energy) {
        return std::norm(std::complex<double>(std::sqrt(energy) + gauss(rng), gauss(rng)));
    };
    LevelTracker level;
    std::vector<SlotLlr> llrs;
    for (int i = 0; i < 300; ++i)
        level.push({slot(i % 3 == 0 ? keyed : 0.0)}, llrs);
    // The mean of many draws of the last slot: one draw's noise says little.
    double sum = 0.0;
    constexpr int draws = 200;
    for (int i = 0; i < draws; ++i) {
        LevelTracker again = level;
        llrs.clear();
        again.push({slot(keyed * std::pow(10.0, -slotDb / 10.0))}, llrs);
        again.flush(llrs); // a slot is decided once the next is in, or at the end
        QCOMPARE(llrs.size(), std::size_t{2});
        sum += faint ? llrs[1].faint : llrs[1].faded;
    }
    const double mean = sum / draws;
    QVERIFY2(mean >= least && mean <= most, QByteArray::number(mean));
}

// A sign digit 1 whose last three dashes are faint: the .- before them is an
// A, which a beacon never keys in a sign place.
void TestCw::signPlaceHoldsADigit()
{
    std::string sent = frames(5, 2)[1]; // without word gaps
    const int sign = 34;
    QCOMPARE(vostrel::framePlace(sign), vostrel::FramePlace::Sign);
    sent[sign - 1] = '1';
    std::vector<double> llrs(10, -6.0);
    for (int i = 0; i < static_cast<int>(sent.size()); ++i) {
        const std::string_view elements = morseElements(sent[static_cast<std::size_t>(i)]);
        for (std::size_t e = 0; e < elements.size(); ++e) {
            const double keyed = i == sign - 1 && e >= 2 ? -0.8 : 6.0;
            llrs.insert(llrs.end(), elements[e] == '.' ? 1 : 3, keyed);
            if (e + 1 < elements.size())
                llrs.push_back(-6.0);
        }
        llrs.insert(llrs.end(), 3, -6.0);
    }
    QCOMPARE(QString::fromStdString(decided(llrs, vostrel::frameGrammar())),
             QString::fromStdString(sent + "\n"));
}

// Line positions are kept small; a longer grammar is refused, not cut short.
void TestCw::longestGrammar()
{
    const auto sink = [](std::string_view, double) {};
    const LineGrammar longest(CharacterDecider::maxGrammarPlaces, "0123456789");
    CharacterDecider decider(sink, longest);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             CharacterDecider(sink, LineGrammar(longest.size() + 1, "")));
}

void TestCw::frameLengthPlacesWeakSlots_data()
{
    // One slot of a frame in doubt, its log-likelihood ratio beside the plain
    // +-6 of the others: alone the slot would decide for the wrong text, but
    // only the right one is 60 characters long.
    QTest::addColumn<bool>("inWordGap"); // the middle slot of a word gap, else an E's slot
    QTest::addColumn<double>("llr");
    QTest::newRow("noise in a word gap is no E") << true << 4.0;
    QTest::newRow("a faded E is kept") << false << -2.5;
}

void TestCw::frameLengthPlacesWeakSlots()
{
    QFETCH(bool, inWordGap);
    QFETCH(double, llr);
    const std::vector<std::string> two = frames(5, 2); // with word gaps, without
    std::string sent = two[inWordGap ? 0 : 1];
    int character = 0;
    if (inWordGap) {
        character = static_cast<int>(sent.find(' ', 20)) - 1;
    } else { // an E in a field, after the marker
        character = 20;
        sent[static_cast<std::size_t>(character)] = 'E';
    }
    const int slot = inWordGap ? 3 : -1;
    std::vector<double> llrs(10, -6.0);
    for (int i = 0; i < static_cast<int>(sent.size()); ++i) {
        if (sent[static_cast<std::size_t>(i)] == ' ')
            continue;
        const std::string_view elements = morseElements(sent[static_cast<std::size_t>(i)]);
        for (std::size_t e = 0; e < elements.size(); ++e) {
            llrs.insert(llrs.end(), elements[e] == '.' ? 1 : 3, 6.0);
            if (e + 1 < elements.size())
                llrs.push_back(-6.0);
        }
        if (i == character && slot < 0)
            llrs.back() = llr;
        const bool wordGap
            = i + 1 < static_cast<int>(sent.size()) && sent[static_cast<std::size_t>(i) + 1] == ' ';
        const std::size_t gapFrom = llrs.size();
        llrs.insert(llrs.end(), wordGap ? 7 : 3, -6.0);
        if (i == character && slot >= 0)
            llrs[gapFrom + static_cast<std::size_t>(slot)] = llr;
    }
    QCOMPARE(QString::fromStdString(decided(llrs, vostrel::frameGrammar())),
             QString::fromStdString(sent + "\n"));
}

void TestCw::decodesCleanSignals_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("wpm");
    QTest::addColumn<double>("toneHz");
    QTest::addColumn<bool>("noise");
    QTest::newRow("8 kHz, 22 wpm, no noise") << 8000.0 << 22.0 << 1000.0 << false;
    QTest::newRow("11.025 kHz, 0 dB") << 11025.0 << 22.0 << 1000.0 << true;
    QTest::newRow("48 kHz, 0 dB") << 48000.0 << 22.0 << 800.0 << true;
    QTest::newRow("12 wpm, 0 dB") << 8000.0 << 12.0 << 1000.0 << true;
    QTest::newRow("35 wpm, 0 dB") << 8000.0 << 35.0 << 1000.0 << true;
    QTest::newRow("tone at 300 Hz, 0 dB") << 8000.0 << 22.0 << 300.0 << true;
    QTest::newRow("tone at 2800 Hz, 0 dB") << 8000.0 << 22.0 << 2800.0 << true;
}

void TestCw::decodesCleanSignals()
{
    QFETCH(double, rate);
    QFETCH(double, wpm);
    QFETCH(double, toneHz);
    QFETCH(bool, noise);
    CwSignal s = signal8k();
    s.sampleRate = rate;
    s.wpm = wpm;
    s.toneHz = toneHz;
    s.noise = noise;
    s.snrDb = 0;
    s.seed = 11;
    const std::vector<std::string> sent = frames(21, 2);
    CwGenerator generator(s, sent);
    const std::string text = decode(render(generator), rate);
    // Every frame exact from the first character, word gaps as sent.
    QCOMPARE(QString::fromStdString(text), QString::fromStdString(sent[0] + "\n" + sent[1] + "\n"));
}

void TestCw::slowFreeText_data()
{
    // A ham's message, not the beacon's frames, keyed slower than 11.5 wpm:
    // the dot grid found no speed of its own, and its reading of a faster
    // grid went out instead of the keying runs' right one.
    QTest::addColumn<double>("wpm");
    QTest::addColumn<double>("snrDb");
    QTest::newRow("10 wpm, +6 dB") << 10.0 << 6.0;
    QTest::newRow("11 wpm, +6 dB") << 11.0 << 6.0;
    QTest::newRow("11 wpm, 0 dB") << 11.0 << 0.0;
}

void TestCw::slowFreeText()
{
    QFETCH(double, wpm);
    QFETCH(double, snrDb);
    CwSignal s = signal8k();
    s.wpm = wpm;
    s.noise = true;
    s.snrDb = snrDb;
    s.seed = 23;
    const std::vector<std::string> sent
        = {"VVV DE SATELLITE BEACON QSL VIA BUREAU", "TEMP 21C BATT 7.4V MODE 2 73"};
    CwGenerator generator(s, sent);
    QCOMPARE(QString::fromStdString(decode(render(generator), s.sampleRate)),
             QString::fromStdString(sent[0] + "\n" + sent[1] + "\n"));
}

void TestCw::decodesNoisySignals_data()
{
    QTest::addColumn<double>("snrDb");
    QTest::addColumn<double>("drift");
    QTest::addColumn<double>("fading");
    QTest::addColumn<double>("maxCer");
    // Loose bounds: they catch a broken decoder without depending on luck.
    QTest::newRow("-5 dB") << -5.0 << 0.0 << 0.0 << 0.03;
    QTest::newRow("-10 dB") << -10.0 << 0.0 << 0.0 << 0.08;
    QTest::newRow("0 dB, drift 50 Hz/s, fading 6 dB") << 0.0 << 50.0 << 6.0 << 0.1;
    QTest::newRow("-6 dB, drift 50 Hz/s, fading 6 dB") << -6.0 << 50.0 << 6.0 << 0.08;
}

void TestCw::decodesNoisySignals()
{
    QFETCH(double, snrDb);
    QFETCH(double, drift);
    QFETCH(double, fading);
    QFETCH(double, maxCer);
    CwSignal s = signal8k();
    s.noise = true;
    s.snrDb = snrDb;
    s.driftHzPerS = drift;
    s.fadingDb = fading;
    s.seed = 5;
    const std::vector<std::string> sent = frames(8, 2);
    CwGenerator generator(s, sent);
    const std::string text = decode(render(generator), s.sampleRate);
    const double cer = scoreDecoding(sent, text).characterErrorRate;
    QVERIFY2(cer <= maxCer, (QByteArray::number(cer) + "\n" + text.c_str()).constData());
}

void TestCw::sameTextWhateverTheBlocks()
{
    CwSignal s = signal8k();
    s.noise = true;
    s.snrDb = -3;
    s.seed = 3;
    CwGenerator generator(s, frames(4, 1));
    const std::vector<float> audio = render(generator);
    const std::string whole = decode(audio, s.sampleRate, 0);
    QVERIFY(!whole.empty());
    for (std::size_t block : {1u, 7u, 4096u})
        QCOMPARE(QString::fromStdString(decode(audio, s.sampleRate, block)),
                 QString::fromStdString(whole));
    QCOMPARE(decode(audio, s.sampleRate, 0), whole); // and again: deterministic
}

void TestCw::charactersArriveWhileSending_data()
{
    QTest::addColumn<double>("wpm");
    QTest::addColumn<double>("maxDelayS");
    // At the beacon's speed half a second; slow keying has longer gaps to
    // wait for, fast keying weaker slots that leave a character in doubt longer.
    QTest::newRow("22 wpm") << 22.0 << 0.6;
    QTest::newRow("35 wpm") << 35.0 << 0.95;
    QTest::newRow("12 wpm") << 12.0 << 0.85;
}

void TestCw::charactersArriveWhileSending()
{
    // A listener sees each character soon after its end in the audio, long
    // before the pause that ends the line.
    QFETCH(double, wpm);
    QFETCH(double, maxDelayS);
    CwSignal s = signal8k();
    s.wpm = wpm;
    s.pauseS = 5;
    const std::vector<std::string> sent = frames(31, 1);
    CwGenerator generator(s, sent);
    const std::vector<float> audio = render(generator);
    // Where each character ends: keying, then a gap of more than two dots.
    const auto gap = static_cast<std::size_t>(2.0 * 1.2 / wpm * s.sampleRate);
    std::vector<std::size_t> ends;
    std::size_t lastKeyed = 0;
    bool keyed = false;
    for (std::size_t i = 0; i < audio.size(); ++i) {
        if (std::abs(audio[i]) <= 0.01f)
            continue;
        if (keyed && i - lastKeyed > gap)
            ends.push_back(lastKeyed);
        keyed = true;
        lastKeyed = i;
    }
    ends.push_back(lastKeyed);
    QCOMPARE(ends.size(), withoutBlanks(sent[0]).size());

    std::string text;
    std::vector<std::size_t> arrivals; // the audio fed when each character came out
    std::vector<double> told;          // where the decoder says each one ended
    const std::size_t block = 80;      // 10 ms, as a sound card delivers
    std::size_t fed = 0;
    CwDecoder decoder(
        8000,
        [&](std::string_view t, double endS) {
            for (char c : t) {
                text += c;
                if (c != ' ' && c != '\n') {
                    arrivals.push_back(fed + block);
                    told.push_back(endS);
                }
            }
        },
        vostrel::frameGrammar());
    const std::size_t stop = ends.back() + static_cast<std::size_t>(maxDelayS * s.sampleRate);
    for (; fed + block <= std::min(stop, audio.size()); fed += block)
        decoder.process(std::span<const float>(audio).subspan(fed, block));
    QCOMPARE(QString::fromStdString(text), QString::fromStdString(sent[0]));
    // The first characters wait until the keying's timing is found; from the
    // frame's second half on, the decoder follows it.
    double worst = 0.0;
    for (std::size_t i = ends.size() / 2; i < ends.size(); ++i)
        worst = std::max(worst, static_cast<double>(arrivals[i] - ends[i]) / s.sampleRate);
    QVERIFY2(worst <= maxDelayS, QByteArray::number(worst));
    // Each character's end on the audio's clock, however late it came out.
    double off = 0.0;
    for (std::size_t i = 0; i < ends.size(); ++i)
        off = std::max(off, std::abs(told[i] - static_cast<double>(ends[i]) / s.sampleRate));
    QVERIFY2(off <= kEndToleranceS, QByteArray::number(off));
}

void TestCw::frameCompleteSoonAfterItsEnd_data()
{
    QTest::addColumn<double>("wpm");
    QTest::addColumn<double>("snrDb");
    // Characters in doubt wait within a line; the one that completes a frame
    // does not, so the frame reaches the listener within a second of its end.
    QTest::newRow("22 wpm, -6 dB") << 22.0 << -6.0;
    QTest::newRow("35 wpm, 0 dB") << 35.0 << 0.0;
    QTest::newRow("12 wpm, -5 dB") << 12.0 << -5.0;
}

void TestCw::frameCompleteSoonAfterItsEnd()
{
    QFETCH(double, wpm);
    QFETCH(double, snrDb);
    CwSignal s = signal8k();
    s.wpm = wpm;
    s.noise = true;
    s.snrDb = snrDb;
    s.seed = 12;
    s.pauseS = 5;
    const std::vector<std::string> sent = frames(8, 2);
    CwGenerator generator(s, sent);
    const std::vector<float> audio = render(generator);
    // The second frame's end: the keying's last edge.
    const double dotS = 1.2 / wpm;
    double endS = s.leadInS;
    for (const std::string &line : sent) {
        const std::vector<int> units = keyedUnits(withoutBlanks(line));
        const auto blanks = std::count(line.begin(), line.end(), ' ');
        endS += (static_cast<double>(units.size()) - 3 + 4.0 * static_cast<double>(blanks)) * dotS;
        if (&line != &sent.back())
            endS += s.pauseS;
    }
    std::vector<std::string> lines(1);
    double completeS = -1;
    const std::size_t block = 80; // 10 ms, as a sound card delivers
    std::size_t fed = 0;
    CwDecoder decoder(
        8000,
        [&](std::string_view t, double) {
            for (char c : t) {
                if (c == '\n')
                    lines.emplace_back();
                else if (c != ' ')
                    lines.back() += c;
            }
            if (lines.size() == 2 && lines.back().size() == 60 && completeS < 0)
                completeS = static_cast<double>(fed + block) / s.sampleRate;
        },
        vostrel::frameGrammar());
    for (; fed + block <= audio.size(); fed += block)
        decoder.process(std::span<const float>(audio).subspan(fed, block));
    QVERIFY(lines.size() >= 2);
    QCOMPARE(QString::fromStdString(lines[1]), QString::fromStdString(withoutBlanks(sent[1])));
    QVERIFY(completeS > 0);
    QVERIFY2(completeS - endS <= 1.0, QByteArray::number(completeS - endS));
}

void TestCw::statusWhileListening_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("snrDb");
    QTest::addColumn<double>("within"); // dB; rougher near the noise
    QTest::newRow("8 kHz, 0 dB") << 8000.0 << 0.0 << 1.5;
    QTest::newRow("8 kHz, 12 dB") << 8000.0 << 12.0 << 1.5;
    QTest::newRow("48 kHz, -6 dB") << 48000.0 << -6.0 << 3.0;
    QTest::newRow("48 kHz, 20 dB") << 48000.0 << 20.0 << 1.5;
}

void TestCw::statusWhileListening()
{
    QFETCH(double, rate);
    QFETCH(double, snrDb);
    QFETCH(double, within);
    CwSignal s = signal8k();
    s.sampleRate = rate;
    s.noise = true;
    s.snrDb = snrDb;
    s.toneHz = 1500;
    s.wpm = 25;
    CwGenerator generator(s, frames(2, 1));
    const std::vector<float> audio = render(generator);
    CwDecoder decoder(
        rate, [](std::string_view, double) {}, vostrel::frameGrammar());
    QVERIFY(!decoder.status().locked);
    const auto fourSeconds = static_cast<std::size_t>(4 * rate);
    decoder.process(std::span<const float>(audio).first(audio.size() - fourSeconds));
    const DecoderStatus status = decoder.status();
    QVERIFY(status.locked);
    QVERIFY2(std::abs(status.toneHz - 1500) < 10, QByteArray::number(status.toneHz));
    QVERIFY2(std::abs(status.wpm - 25) < 0.5, QByteArray::number(status.wpm));
    // The level as radio amateurs state it: the tone over the noise in 2500 Hz.
    QVERIFY2(std::abs(status.levelDb - snrDb) < within, QByteArray::number(status.levelDb));
}

void TestCw::brokenSamples()
{
    // Not-a-number and infinite samples in the middle are taken as silence.
    CwSignal s = signal8k();
    const std::vector<std::string> sent = {"CQ CQ DE VOSTREL", "TEST"};
    CwGenerator generator(s, sent);
    std::vector<float> audio = render(generator);
    for (std::size_t i = 0; i < 200; ++i) // in the silence before the first line
        audio[2000 + i] = i % 2 ? std::numeric_limits<float>::quiet_NaN()
                                : std::numeric_limits<float>::infinity();
    QCOMPARE(QString::fromStdString(decode(audio, 8000)), QString("CQ CQ DE VOSTREL\nTEST\n"));
}

void TestCw::impulseBlanker_data()
{
    QTest::addColumn<double>("noise");    // the band's noise, RMS
    QTest::addColumn<double>("tone");     // amplitude of a tone keyed without edges
    QTest::addColumn<double>("clickAtS"); // one full-scale sample; < 0: none
    QTest::addColumn<double>("staticS");  // full-scale static from 1 s this long; 0: none
    QTest::addColumn<double>("stepDb");   // the noise louder from 1 s on, for good
    QTest::addColumn<double>("blankedS"); // not heard at most, all of it at the event
    QTest::newRow("noise alone") << 0.01 << 0.0 << -1.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("a full-scale tone, faint noise") << 1e-5 << 0.9 << -1.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("a full-scale tone, digital silence") << 0.0 << 0.9 << -1.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("a click") << 0.01 << 0.0 << 1.3 << 0.0 << 0.0 << 0.036;
    QTest::newRow("a click near a quiet tone") << 3e-4 << 0.003 << 1.3 << 0.0 << 0.0 << 0.036;
    QTest::newRow("a click in digital silence") << 0.0 << 0.0 << 1.3 << 0.0 << 0.0 << 0.036;
    QTest::newRow("static 0.1 s") << 0.01 << 0.0 << -1.0 << 0.1 << 0.0 << 0.136;
    QTest::newRow("static 0.1 s over a quiet tone") << 3e-4 << 0.003 << -1.0 << 0.1 << 0.0 << 0.136;
    // Louder for longer than a burst: the band itself, heard again.
    QTest::newRow("the noise 10 dB louder for good") << 0.01 << 0.0 << -1.0 << 0.0 << 10.0 << 0.5;
}

void TestCw::impulseBlanker()
{
    QFETCH(double, noise);
    QFETCH(double, tone);
    QFETCH(double, clickAtS);
    QFETCH(double, staticS);
    QFETCH(double, stepDb);
    QFETCH(double, blankedS);
    const double rate = 8000;
    std::mt19937 rng(3);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_real_distribution<double> full(-1.0, 1.0);
    std::vector<float> x(static_cast<std::size_t>(3 * rate));
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double n = noise * gauss(rng) * (t >= 1.0 ? std::pow(10.0, stepDb / 20.0) : 1.0);
        // Keyed 60 ms on, 60 ms off, switched at any phase.
        const bool on = static_cast<int>(t / 0.06) % 2 == 0;
        x[i]
            = static_cast<float>(n + (on ? tone * std::sin(2 * std::numbers::pi * 1000 * t) : 0.0));
        if (t >= 1.0 && t < 1.0 + staticS)
            x[i] = static_cast<float>(full(rng));
    }
    if (clickAtS >= 0)
        x[static_cast<std::size_t>(clickAtS * rate)] = 1.0f;
    Spectrogram spectrogram(rate);
    ImpulseBlanker blanker(spectrogram.bins(), spectrogram.window() / spectrogram.hop(),
                           spectrogram.columnPeriodS());
    const double eventS = clickAtS >= 0 ? clickAtS : 1.0;
    int blanked = 0;
    int far = 0; // not heard, yet more than a window from the event
    std::int64_t column = 0;
    spectrogram.process(x, [&](std::span<const float> c) {
        const BlankedColumn b = blanker.push(c, spectrogram.spectrum());
        const double endS = static_cast<double>(column + 1) * spectrogram.columnPeriodS();
        ++column;
        if (b.heard)
            return;
        QVERIFY(b.spectrum.empty());
        QVERIFY(std::all_of(b.power.begin(), b.power.end(), [](float p) { return p == 0.0f; }));
        ++blanked;
        far += endS < eventS || endS > eventS + std::max(staticS, blankedS) + 0.04;
    });
    QVERIFY2(blanked * spectrogram.columnPeriodS() <= blankedS + 1e-9, QByteArray::number(blanked));
    QCOMPARE(far, 0);
    if (blankedS > 0 && stepDb == 0)
        QVERIFY(blanked > 0); // the click or the burst itself
}

void TestCw::hearsAgainAfterBursts_data()
{
    QTest::addColumn<QString>("what"); // click, float, broken, static
    QTest::addColumn<double>("value"); // the click's sample
    QTest::addColumn<int>("frame");    // in the middle of this frame; -1: in the lead-in
    // One click or burst used to silence the decoder for the rest of the
    // input: the levels took it for the signal.
    QTest::newRow("a full-scale click in the lead-in") << "click" << 1.0 << -1;
    QTest::newRow("a full-scale click in a frame") << "click" << 1.0 << 1;
    QTest::newRow("a float of 300 in a frame") << "click" << 300.0 << 1;
    QTest::newRow("a float of 1e20 in the lead-in") << "click" << 1e20 << -1;
    QTest::newRow("a float of -1e20 in a frame") << "click" << -1e20 << 2;
    QTest::newRow("10 ms of NaN and infinity in a frame") << "broken" << 0.0 << 1;
    QTest::newRow("static 0.1 s at full scale in the lead-in") << "static" << 0.0 << -1;
    QTest::newRow("static 0.1 s at full scale in a frame") << "static" << 0.0 << 1;
}

void TestCw::hearsAgainAfterBursts()
{
    // Four frames with the tone far under full scale (about -45 dBFS, +10 dB
    // over the noise): every frame the event does not touch comes out
    // exact, and no line is made up.
    QFETCH(QString, what);
    QFETCH(double, value);
    QFETCH(int, frame);
    CwSignal s = signal8k();
    s.leadInS = 2.0;
    s.noise = true;
    s.snrDb = 10;
    s.receiver.gainDb = -40;
    const std::vector<std::string> sent = frames(31, 4);
    CwGenerator generator(s, sent);
    std::vector<float> audio = render(generator);
    const auto &spans = generator.lineSpans();
    QCOMPARE(spans.size(), sent.size());
    const double atS = frame < 0 ? 0.5
                                 : 0.5
                                       * (spans[static_cast<std::size_t>(frame)].startS
                                          + spans[static_cast<std::size_t>(frame)].endS);
    const double lengthS = what == "static" ? 0.1 : what == "broken" ? 0.01 : 0.0;
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> full(-1.0f, 1.0f);
    const auto first = static_cast<std::size_t>(atS * s.sampleRate);
    const auto last = static_cast<std::size_t>((atS + lengthS) * s.sampleRate);
    for (std::size_t i = first; i <= last && i < audio.size(); ++i) {
        if (what == "click")
            audio[i] = static_cast<float>(value);
        else if (what == "broken")
            audio[i] = i % 3 == 0   ? std::numeric_limits<float>::quiet_NaN()
                       : i % 3 == 1 ? std::numeric_limits<float>::infinity()
                                    : -std::numeric_limits<float>::infinity();
        else
            audio[i] = full(rng);
    }
    std::vector<std::string> lines;
    std::string text = decode(audio, s.sampleRate);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (end > at)
            lines.push_back(withoutBlanks(text.substr(at, end - at)));
        at = end + 1;
    }
    QVERIFY2(lines.size() <= sent.size(), text.c_str());
    // The decoder hears again within a second of the event's end.
    constexpr double recoveryS = 1.0;
    int untouched = 0;
    for (std::size_t f = 0; f < sent.size(); ++f) {
        if (atS < spans[f].endS && atS + lengthS + recoveryS > spans[f].startS)
            continue;
        ++untouched;
        QVERIFY2(std::find(lines.begin(), lines.end(), withoutBlanks(sent[f])) != lines.end(),
                 qPrintable(QString("frame %1 lost:\n%2").arg(f).arg(text.c_str())));
    }
    QCOMPARE(untouched, frame < 0 ? 4 : 3);
}

void TestCw::nothingKeyed_data()
{
    QTest::addColumn<float>("level");
    // No grid fits such input better than none: the timing must give up, not spin.
    QTest::newRow("digital silence") << 0.0f;
    QTest::newRow("a steady offset") << 0.25f;
}

void TestCw::nothingKeyed()
{
    QFETCH(float, level);
    const std::vector<float> audio(30 * 8000, level);
    QCOMPARE(QString::fromStdString(decode(audio, 8000)), QString());
}

void TestCw::badSampleRate()
{
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             CwDecoder(4000, [](std::string_view, double) {}, {}));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             CwDecoder(400000, [](std::string_view, double) {}, {}));
}

void TestCw::keyingRuns_data()
{
    // An envelope 4 ms a column: keyed stretches at 'level' over noise of 1,
    // given as on/off lengths in columns; what must come out as runs.
    QTest::addColumn<double>("level");
    QTest::addColumn<std::vector<int>>("keying"); // on, off, on, off, ... columns
    QTest::addColumn<std::vector<int>>("runs");   // keyed lengths expected, columns
    // The last time over, the tone stepped to a bin beside the one followed
    // (the strongest bin near it keyed, a bit of noise there in the gaps).
    QTest::addColumn<bool>("stepped");
    const std::vector<int> mixed{40, 14, 14, 14, 40, 40, 14, 14, 14, 14, 40, 40};
    QTest::newRow("strong keying: each run as long as keyed")
        << 100.0 << mixed << std::vector<int>{40, 14, 40, 14, 14, 40} << false;
    QTest::newRow("a one-column spike in a gap is no run")
        << 100.0 << std::vector<int>{40, 14, 14, 20, 1, 20, 40, 40} << std::vector<int>{40, 14, 40}
        << false;
    QTest::newRow("a one-column drop in a dash does not split it")
        << 100.0 << std::vector<int>{20, 1, 19, 14, 14, 40, 40, 40} << std::vector<int>{40, 14, 40}
        << false;
    QTest::newRow("a tone stepped beside the bin followed is still keyed")
        << 100.0 << mixed << std::vector<int>{40, 14, 40, 14, 14, 40} << true;
}

void TestCw::keyingRuns()
{
    QFETCH(double, level);
    QFETCH(std::vector<int>, keying);
    QFETCH(std::vector<int>, runs);
    QFETCH(bool, stepped);
    const double period = 0.004;
    vostrel::cw::KeyingRuns cutter(period);
    std::vector<vostrel::cw::KeyingRun> out;
    std::int64_t column = 0;
    auto push = [&](float power, float beside = 0.0f) {
        cutter.push({power, 1000.0, true, 1.0f, std::max(power, beside)},
                    static_cast<double>(column++) * period, out);
    };
    // Noise-free levels: the lengths are exact. A second of silence, the
    // keying three times over (the levels start from the first), silence.
    for (int i = 0; i < 250; ++i)
        push(0.0f);
    for (int round = 0; round < 3; ++round) {
        const bool beside = stepped && round == 2;
        for (std::size_t k = 0; k < keying.size(); ++k) {
            const auto on = static_cast<float>(k % 2 == 0 ? level : 0.0);
            for (int i = 0; i < keying[k]; ++i) {
                if (beside)
                    push(0.0f, k % 2 == 0 ? on : static_cast<float>(level / 8));
                else
                    push(on);
            }
        }
    }
    for (int i = 0; i < 250; ++i)
        push(0.0f);
    cutter.flush(out);
    std::vector<int> keyed;
    for (const auto &r : out) {
        if (r.keyed)
            keyed.push_back(static_cast<int>(std::lround(r.lengthS() / period)));
    }
    QCOMPARE(static_cast<int>(keyed.size()), 3 * static_cast<int>(runs.size()));
    for (std::size_t i = 0; i < keyed.size(); ++i)
        QCOMPARE(keyed[i], runs[i % runs.size()]);
    QVERIFY(cutter.strong());
}

void TestCw::elementTimer_data()
{
    // Runs keyed with these lengths (ms) for the text must give the slots of
    // a machine's 1:3:7 keying.
    QTest::addColumn<double>("dot");
    QTest::addColumn<double>("elementGap");
    QTest::addColumn<double>("dash");
    QTest::addColumn<double>("characterGap");
    QTest::addColumn<double>("wordGap");
    QTest::addColumn<QString>("text");
    const QString paris = "PARIS PARIS PARIS PARIS PARIS PARIS PARIS PARIS";
    QTest::newRow("1:3:7 at 22 wpm") << 55.0 << 55.0 << 164.0 << 164.0 << 382.0 << paris;
    QTest::newRow("a beacon's own keying") << 48.0 << 72.0 << 170.0 << 256.0 << 680.0 << paris;
    QTest::newRow("light keying") << 44.0 << 66.0 << 153.0 << 175.0 << 393.0 << paris;
    QTest::newRow("a dash of 4 dots") << 55.0 << 55.0 << 218.0 << 164.0 << 382.0 << paris;
    QTest::newRow("a dash of 2.5 dots") << 55.0 << 55.0 << 136.0 << 164.0 << 382.0 << paris;
    QTest::newRow("10 wpm") << 120.0 << 120.0 << 360.0 << 360.0 << 840.0 << paris;
    QTest::newRow("40 wpm") << 30.0 << 30.0 << 90.0 << 90.0 << 210.0 << paris;
    // The first twelve marks hold eight element gaps, one character gap and
    // one word gap: the kinds of gap must not start from those alone (every
    // character gap was read as a word gap for lines).
    QTest::newRow("free text of short words, 20 wpm")
        << 56.0 << 64.0 << 176.0 << 184.0 << 424.0
        << "CQ CQ DE BEACON TEST K THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG";
}

void TestCw::elementTimer()
{
    QFETCH(double, dot);
    QFETCH(double, elementGap);
    QFETCH(double, dash);
    QFETCH(double, characterGap);
    QFETCH(double, wordGap);
    QFETCH(QString, text);
    vostrel::cw::ElementTimer timer;
    std::vector<vostrel::cw::SlotRatio> given;
    double at = 0.0;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> jitter(0.95, 1.05); // a keyer's wobble
    auto run = [&](bool keyed, double ms) {
        const double len = ms / 1000.0 * jitter(rng);
        timer.push({keyed, at, at + len, false, true}, given);
        at += len;
    };
    std::string expected;
    for (const QString &w : text.split(' ')) {
        const std::string word = w.toStdString();
        for (std::size_t c = 0; c < word.size(); ++c) {
            const std::string_view elements = vostrel::cw::morseElements(word[c]);
            for (std::size_t e = 0; e < elements.size(); ++e) {
                run(true, elements[e] == '-' ? dash : dot);
                expected += elements[e] == '-' ? "111" : "1";
                const bool last = e + 1 == elements.size();
                const bool wordEnd = last && c + 1 == word.size();
                run(false, wordEnd ? wordGap : last ? characterGap : elementGap);
                expected += wordEnd ? "0000000" : last ? "000" : "0";
            }
        }
    }
    QVERIFY(timer.ready());
    std::string got;
    for (const auto &s : given)
        got += s.llr > 0 ? '1' : '0';
    QCOMPARE(QString::fromStdString(got), QString::fromStdString(expected));
    QVERIFY(timer.clean());
    // A key held far longer than a dash (a carrier) is silence, no element.
    given.clear();
    run(true, 1170.0);
    QVERIFY(std::all_of(given.begin(), given.end(), [](const auto &s) { return s.llr < 0; }));
}

void TestCw::grammarFit_data()
{
    QTest::addColumn<QStringList>("places");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("fit");
    const QStringList places{"C", "A", "", "0123456789"};
    QTest::newRow("follows it") << places << "CA*7" << 3;
    QTest::newRow("blanks do not count") << places << "C A X 7" << 4;
    QTest::newRow("one character wrong") << places << "CAX5" << 4;
    QTest::newRow("one lost: the rest out of place") << places << "C57" << 1;
    QTest::newRow("one too many") << places << "CAX57" << 3;
    QTest::newRow("what came before it is skipped") << places << "ETCAX7" << 4;
    QTest::newRow("empty") << places << "" << -4;
    QTest::newRow("free text: off for each unknown") << QStringList() << "A*B**" << -3;
}

void TestCw::grammarFit()
{
    QFETCH(QStringList, places);
    QFETCH(QString, line);
    QFETCH(int, fit);
    LineGrammar grammar;
    for (const QString &p : places)
        grammar.push_back(p.toStdString());
    QCOMPARE(vostrel::cw::grammarFit(grammar, line.toStdString()), fit);
}

void TestCw::lineChooser()
{
    using Chooser = vostrel::cw::LineChooser;
    using Source = Chooser::Source;
    std::string out;
    Chooser chooser([&](std::string_view t, double) { out += t; }, LineGrammar{"C", "A", "S"});
    // A line as a decider gives it: a character every 0.3 s from startS.
    auto line = [&](Source from, std::string_view text, double startS, bool end = true) {
        for (std::size_t i = 0; i < text.size(); ++i)
            chooser.push(from, text.substr(i, 1), startS + 0.3 * static_cast<double>(i));
        if (end)
            chooser.push(from, "\n", startS + 0.3 * static_cast<double>(text.size() - 1));
    };
    // Before the reading is known, both are held; then the chosen one's
    // first line goes on whole. Where the two read a line differently, the
    // one that fits better leads.
    line(Source::Grid, "CAT", 1.0);
    line(Source::Runs, "CAS", 1.0);
    chooser.take(std::nullopt, 2.0);
    QCOMPARE(QString::fromStdString(out), QString());
    chooser.take(Source::Runs, 2.0);
    QCOMPARE(QString::fromStdString(out), QString("CAS\n"));
    QCOMPARE(chooser.lead(), 1);
    // Within a line the reading stays, however long the other is wanted.
    line(Source::Runs, "C", 5.0, false);
    chooser.take(Source::Grid, 5.0);
    chooser.take(Source::Grid, 8.0);
    QCOMPARE(chooser.active(), Source::Runs);
    line(Source::Runs, "AT", 5.3);
    line(Source::Grid, "CAS", 5.0);
    QCOMPARE(chooser.lead(), 0);
    // Between lines it changes; the new reading's copy of a line that went on
    // does not go on again, a line only it has read does.
    line(Source::Grid, "SAC", 10.0);
    chooser.take(Source::Grid, 10.5);
    QCOMPARE(chooser.active(), Source::Grid);
    QCOMPARE(QString::fromStdString(out), QString("CAS\nCAT\nSAC\n"));
    // A reading wanted only for a moment does not take over.
    chooser.take(Source::Runs, 11.0);
    QCOMPARE(chooser.active(), Source::Grid);
    line(Source::Grid, "CAS", 12.0);
    line(Source::Runs, "CAB", 12.0);
    QCOMPARE(chooser.lead(), -1);
    chooser.flush();
    QCOMPARE(QString::fromStdString(out), QString("CAS\nCAT\nSAC\nCAS\n"));
}

void TestCw::lineChooserFirstLine()
{
    // The first line waits for the grid to catch up with the runs, and where
    // the two read it differently, for both to end it: then the caller knows
    // which fits better.
    using Chooser = vostrel::cw::LineChooser;
    using Source = Chooser::Source;
    std::string out;
    Chooser chooser([&](std::string_view t, double) { out += t; }, LineGrammar{"C", "A", "S"});
    chooser.push(Source::Runs, "C", 1.0);
    chooser.push(Source::Runs, "A", 1.3);
    chooser.take(Source::Runs, 4.0);
    QCOMPARE(QString::fromStdString(out), QString()); // the grid has nothing yet
    chooser.push(Source::Grid, "C", 1.0);
    chooser.push(Source::Grid, "*", 1.3);
    chooser.push(Source::Runs, "S", 1.6);
    chooser.push(Source::Grid, "S", 1.6);
    chooser.take(Source::Runs, 4.1);
    QCOMPARE(QString::fromStdString(out), QString()); // they differ
    chooser.push(Source::Runs, "\n", 1.6);
    chooser.push(Source::Grid, "\n", 1.6);
    QCOMPARE(chooser.lead(), 1);
    chooser.take(Source::Runs, 4.2);
    QCOMPARE(QString::fromStdString(out), QString("CAS\n"));
}

void TestCw::lineChooserFirstLineKnownLate()
{
    // The grid is wanted first (the signal is not yet known to be strong)
    // but has given nothing; then the runs are wanted, and have read a line.
    // Nothing has gone on, so the choice is still open: the first line waits
    // for the grid too, and goes on from the reading that fits better.
    // Before, the runs' broken line went on (spin fading's first frame).
    using Chooser = vostrel::cw::LineChooser;
    using Source = Chooser::Source;
    std::string out;
    Chooser chooser([&](std::string_view t, double) { out += t; }, LineGrammar{"C", "A", "S"});
    chooser.take(Source::Grid, 10.0);
    chooser.push(Source::Runs, "T", 1.0);
    chooser.push(Source::Runs, "E", 1.3);
    chooser.push(Source::Runs, "E", 1.6);
    chooser.take(Source::Runs, 12.0);
    chooser.take(Source::Runs, 14.5);
    QCOMPARE(QString::fromStdString(out), QString()); // the grid has nothing yet
    chooser.push(Source::Grid, "C", 1.0);
    chooser.push(Source::Grid, "A", 1.3);
    chooser.push(Source::Grid, "S", 1.6);
    chooser.take(Source::Runs, 15.0);
    QCOMPARE(QString::fromStdString(out), QString()); // they differ
    chooser.push(Source::Runs, "\n", 1.6);
    chooser.push(Source::Grid, "\n", 1.6);
    QCOMPARE(chooser.lead(), -1);
    chooser.take(Source::Grid, 15.2);
    QCOMPARE(QString::fromStdString(out), QString("CAS\n"));
}

void TestCw::lineChooserDeafRuns()
{
    // The runs are wanted (a strong signal) but hear nothing for a while the
    // grid reads a line: that line goes on from the grid, and the runs read
    // on after it. Blips of noise the grid reads in a pause do not go on,
    // before such a line or alone; a line the runs read too, if later, stays
    // theirs.
    using Chooser = vostrel::cw::LineChooser;
    using Source = Chooser::Source;
    std::string out;
    Chooser chooser([&](std::string_view t, double) { out += t; }, LineGrammar{"C", "A", "S"});
    auto line = [&](Source from, std::string_view text, double startS) {
        for (std::size_t i = 0; i < text.size(); ++i)
            chooser.push(from, text.substr(i, 1), startS + 0.3 * static_cast<double>(i));
        chooser.push(from, "\n", startS + 0.3 * static_cast<double>(text.size() - 1));
    };
    line(Source::Grid, "CAS", 1.0);
    line(Source::Runs, "CAS", 1.0);
    chooser.take(Source::Runs, 2.0);
    QCOMPARE(QString::fromStdString(out), QString("CAS\n"));
    line(Source::Grid, "E", 8.0);         // a blip
    line(Source::Grid, "SACSACSA", 10.0); // 2.1 s of a line
    chooser.take(Source::Runs, 14.0);
    QCOMPARE(QString::fromStdString(out), QString("CAS\n")); // not yet
    chooser.take(Source::Runs, 15.1);
    QCOMPARE(QString::fromStdString(out), QString("CAS\nSACSACSA\n"));
    chooser.take(Source::Runs, 15.2);
    QCOMPARE(chooser.active(), Source::Runs);
    line(Source::Runs, "SACSACSA", 10.6); // their late copy of it does not go on
    line(Source::Grid, "EIT", 20.0);      // a blip of three characters, 0.6 s
    chooser.take(Source::Runs, 26.0);
    // The runs' first character comes late (garble before the line, the
    // new timing waited for): the line is theirs.
    line(Source::Grid, "CATCATCA", 30.0);
    chooser.take(Source::Runs, 33.0);
    line(Source::Runs, "CABCABCA", 31.0);
    chooser.take(Source::Runs, 36.0);
    chooser.flush();
    QCOMPARE(QString::fromStdString(out), QString("CAS\nSACSACSA\nCABCABCA\n"));
}

void TestCw::keyingOfAnyTiming_data()
{
    // Real transmitters and keyers: three frames, each must come out exact.
    QTest::addColumn<CwSignal>("signal");
    auto make = [](double snrDb, double wpm = 22) {
        CwSignal s = signal8k();
        s.noise = true;
        s.snrDb = snrDb;
        s.wpm = wpm;
        s.seed = 11;
        return s;
    };
    CwSignal s = make(0, 1200.0 / 48);
    s.keying = {1, 72.0 / 48, 170.0 / 48, 256.0 / 48, 680.0 / 48};
    QTest::newRow("a beacon keying 48/72/170/256/680 ms") << s;
    s = make(0);
    s.keying = {0.8, 1.2, 2.8, 3.2, 7.2};
    QTest::newRow("light keying") << s;
    // Near the noise light keying fits a grid of twice the dot (fast) or two
    // thirds of it (slow) as well: before, every character was lost.
    s = make(-3, 15);
    s.keying = {0.8, 1.2, 2.8, 3.2, 7.2};
    QTest::newRow("light keying, 15 wpm, -3 dB") << s;
    s = make(-3, 30);
    s.keying = {0.8, 1.2, 2.8, 3.2, 7.2};
    QTest::newRow("light keying, 30 wpm, -3 dB") << s;
    s = make(0);
    s.keying = {1, 1, 4, 3, 7};
    QTest::newRow("dashes of 4 dots") << s;
    s = make(0);
    s.keying = {1, 1, 2.5, 3, 7};
    QTest::newRow("dashes of 2.5 dots") << s;
    s = make(11, 15);
    s.jitterPercent = 5;
    s.hardKeying = true;
    QTest::newRow("15 wpm, jitter 5 %, hard keying, +11 dB") << s;
    s = make(0);
    s.jitterPercent = 10;
    QTest::newRow("jitter 10 %") << s;
    s = make(0);
    s.preamble = Preamble::Carrier;
    s.preambleS = 1.17;
    QTest::newRow("a carrier of 1.17 s before each frame") << s;
    s = make(10);
    s.leadInS = 0.0;
    s.preamble = Preamble::Carrier;
    s.preambleS = 1.17;
    QTest::newRow("a recording that starts with a key-down") << s;
}

void TestCw::keyingOfAnyTiming()
{
    QFETCH(CwSignal, signal);
    const std::vector<std::string> sent = frames(41, 3);
    CwGenerator generator(signal, sent);
    const std::string text = decode(render(generator), signal.sampleRate);
    std::string expected;
    for (const std::string &f : sent)
        expected += withoutBlanks(f) + "\n";
    QCOMPARE(QString::fromStdString(withoutBlanks(text)), QString::fromStdString(expected));
}

void TestCw::receiverConditions_data()
{
    // What a receiver and its listener do to a strong signal (0 dB), three
    // frames of 180 characters, at most so many wrong.
    QTest::addColumn<CwSignal>("signal");
    QTest::addColumn<int>("maxErrors");
    auto make = []() {
        CwSignal s = signal8k();
        s.noise = true;
        s.snrDb = 0;
        s.seed = 11;
        return s;
    };
    // Short deep fades inside dashes: the faded middle is as quiet as a gap,
    // and a split dash (B and 5, V and 5) may still be a character the place
    // holds; where it is not, the dash stays whole. What a dip leaves of the
    // tone, and how often dashes dip, tell a dip from a gap. Before, half the
    // characters were lost.
    CwSignal s = make();
    s.dashDips = {15, 0.06, 3};
    QTest::newRow("dips of 15 dB for 60 ms, every 3rd dash") << s << 2;
    s = make();
    s.dashDips = {20, 0.1, 5};
    QTest::newRow("dips of 20 dB for 100 ms, every 5th dash") << s << 4;
    // A listener retuning by hand, inside characters too. Before, each step
    // of 60 Hz or more split or merged the elements around it.
    s = make();
    for (int i = 1; i < 20; ++i)
        s.toneSteps.push_back({5.3 * i, (i % 2 == 0 ? -1 : 1) * (30.0 + 35.0 * (i % 3))});
    QTest::newRow("steps of 30-100 Hz every 5.3 s") << s << 3;
    s = make();
    for (int i = 1; i < 6; ++i)
        s.toneSteps.push_back({17.1 * i, i % 2 == 0 ? -300.0 : 300.0});
    QTest::newRow("steps of 300 Hz every 17 s") << s << 6;
    s = make();
    for (int i = 1; i < 6; ++i)
        s.toneSlides.push_back({17.1 * i, 2.0, i % 2 == 0 ? -150.0 : 150.0});
    QTest::newRow("slides of 150 Hz/s for 2 s") << s << 0;
    // A receiver's birdie, or another station's carrier, far over the beacon.
    s = make();
    s.carriers = {{1250, 10}};
    QTest::newRow("a steady carrier 250 Hz above, 10 dB over the tone") << s << 0;
    s = make();
    s.carriers = {{600, 20}};
    QTest::newRow("a steady carrier 400 Hz below, 20 dB over the tone") << s << 0;
    // A squelch: the band falls silent between frames and comes back with
    // each. Before, the next frame's first half was lost.
    s = make();
    s.squelch = true;
    s.pauseS = 5;
    QTest::newRow("a squelch, silence between frames") << s << 0;
    // A tumbling satellite's spin fading. Before, a strong signal fading
    // 10 dB and back every second lost nearly every character; one fading
    // 20 dB was first timed on its loudest seconds, at a wrong speed, and
    // one fading 15 dB every 0.7 s had its broken first line read by the
    // runs.
    s = make();
    s.snrDb = 10;
    s.spinFading = {1.0, 10};
    QTest::newRow("spin fading 10 dB every second, +10 dB") << s << 0;
    s.snrDb = 20;
    s.spinFading = {1.0, 20};
    QTest::newRow("spin fading 20 dB every second, +20 dB") << s << 0;
    s.seed = 12;
    QTest::newRow("spin fading 20 dB every second, +20 dB, another keying") << s << 0;
    s = make();
    s.snrDb = 15;
    s.wpm = 16;
    s.spinFading = {0.7, 15};
    s.seed = 15;
    QTest::newRow("spin fading 15 dB every 0.7 s, +15 dB, 16 wpm") << s << 0;
}

void TestCw::receiverConditions()
{
    QFETCH(CwSignal, signal);
    QFETCH(int, maxErrors);
    const std::vector<std::string> sent = frames(41, 3);
    CwGenerator generator(signal, sent);
    const std::string text = decode(render(generator), signal.sampleRate);
    const CwScore score = scoreDecoding(sent, text);
    QVERIFY2(score.errors <= maxErrors,
             (QByteArray::number(score.errors) + "\n" + text.c_str()).constData());
}

QTEST_GUILESS_MAIN(TestCw)
#include "tst_cw.moc"
