// The test-signal generator's receiver conditions, each measured on the audio
// it makes: keyed lengths, the tone's frequency and level over time, and what
// the receiver and sound card do to the samples; and the intervals the
// accuracy table reports.

#include "cwgenerator.h"
#include "cwscore.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>

using namespace vostrel::cw;

Q_DECLARE_METATYPE(vostrel::cw::CwSignal)

namespace {

constexpr double rate = 48000.0;

std::vector<float> render(const CwSignal &signal, const std::string &text)
{
    CwGenerator generator(signal, {text});
    std::vector<float> audio(static_cast<std::size_t>(generator.totalSamples()));
    audio.resize(generator.render(audio));
    return audio;
}

// 20 wpm (a 60 ms dot) at 1000 Hz, half a second of lead-in and pause.
CwSignal plain()
{
    CwSignal s;
    s.wpm = 20;
    s.sampleRate = rate;
    s.leadInS = 0.5;
    s.pauseS = 0.5;
    return s;
}

CwSignal carrier(double seconds)
{
    CwSignal s = plain();
    s.preamble = Preamble::Carrier;
    s.preambleS = seconds;
    return s;
}

std::size_t at(double seconds)
{
    return static_cast<std::size_t>(std::lround(seconds * rate));
}

// The keyed stretches of a clean signal, alternately keyed and silent lengths
// in ms from the first key-down: where the envelope (the largest sample within
// half a tone period) crosses half the tone's peak, the middle of a keying edge.
QList<double> keyedLengths(const std::vector<float> &audio, double toneHz)
{
    const auto half = static_cast<std::ptrdiff_t>(rate / toneHz / 2);
    const float peak = *std::max_element(audio.begin(), audio.end());
    QList<double> lengths;
    bool keyed = false;
    std::ptrdiff_t since = 0;
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(audio.size()); ++i) {
        const auto from = audio.begin() + std::max<std::ptrdiff_t>(0, i - half);
        const auto to = audio.begin() + std::min<std::ptrdiff_t>(audio.size(), i + half + 1);
        float envelope = 0;
        for (auto p = from; p != to; ++p)
            envelope = std::max(envelope, std::abs(*p));
        if ((envelope > peak / 2) != keyed) {
            lengths.append(1000.0 * static_cast<double>(i - since) / rate);
            keyed = !keyed;
            since = i;
        }
    }
    lengths.removeFirst(); // the lead-in
    return lengths;
}

// The mean frequency over windowS centred at t, from rising zero crossings.
double frequencyAt(const std::vector<float> &audio, double t, double windowS = 0.05)
{
    std::vector<double> crossings;
    for (std::size_t i = at(t - windowS / 2); i < at(t + windowS / 2); ++i) {
        if (audio[i - 1] < 0 && audio[i] >= 0)
            crossings.push_back(static_cast<double>(i) - audio[i] / (audio[i] - audio[i - 1]));
    }
    return (crossings.size() - 1) * rate / (crossings.back() - crossings.front());
}

double rmsDb(const std::vector<float> &audio, double t, double windowS = 0.002)
{
    double sum = 0;
    for (std::size_t i = at(t - windowS / 2); i < at(t + windowS / 2); ++i)
        sum += audio[i] * audio[i];
    return 10 * std::log10(sum / (windowS * rate));
}

} // namespace

class TestCwGen : public QObject
{
    Q_OBJECT

private slots:
    void keying_data();
    void keying();
    void lineSpans();
    void noiseKeptUnderTimingConditions();
    void toneFrequency_data();
    void toneFrequency();
    void toneLevel_data();
    void toneLevel();
    void agcPumpsTheNoise();
    void bandPass_data();
    void bandPass();
    void clicks_data();
    void clicks();
    void staticBurst();
    void squelch();
    void clippingAndQuantisation_data();
    void clippingAndQuantisation();
    void errorRateInterval_data();
    void errorRateInterval();
};

void TestCwGen::keying_data()
{
    QTest::addColumn<CwSignal>("signal");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<double>>("lengthsMs"); // keyed, gap, keyed, ... from the first key-down
    QTest::addColumn<double>("jitterPercent");

    QTest::newRow("a machine's 1:3:7")
        << plain() << "ET E" << QList<double>{60, 180, 180, 420, 60} << 0.0;
    CwSignal beacon = plain();
    beacon.wpm = 25; // a 48 ms dot
    beacon.keying = {1, 72.0 / 48, 170.0 / 48, 256.0 / 48, 680.0 / 48};
    QTest::newRow("a beacon's own lengths in ms")
        << beacon << "AE E" << QList<double>{48, 72, 170, 256, 48, 680, 48} << 0.0;
    CwSignal heavy = plain();
    heavy.keying = {1.3, 0.7, 4, 3, 7};
    heavy.hardKeying = true;
    QTest::newRow("heavy keying, hard keyed")
        << heavy << "AE" << QList<double>{78, 42, 240, 180, 78} << 0.0;
    QTest::newRow("a carrier, then a word gap")
        << carrier(1.17) << "E" << QList<double>{1170, 420, 60} << 0.0;
    CwSignal wobble = plain();
    wobble.jitterPercent = 5;
    wobble.hardKeying = true;
    const QList<double> fives{60, 60, 60, 60, 60, 60, 60, 60, 60, 180,
                              60, 60, 60, 60, 60, 60, 60, 60, 60};
    QTest::newRow("5 % jitter") << wobble << "55" << fives << 5.0;
    wobble.jitterPercent = 10;
    QTest::newRow("10 % jitter") << wobble << "55" << fives << 10.0;
}

void TestCwGen::keying()
{
    QFETCH(CwSignal, signal);
    QFETCH(QString, text);
    QFETCH(QList<double>, lengthsMs);
    QFETCH(double, jitterPercent);
    const QList<double> measured = keyedLengths(render(signal, text.toStdString()), signal.toneHz);
    QCOMPARE(measured.size(), lengthsMs.size());
    double widest = 0;
    for (qsizetype i = 0; i < measured.size(); ++i) {
        const double off = std::abs(measured[i] / lengthsMs[i] - 1);
        // The envelope stretches a keyed length by up to a tone period.
        QVERIFY2(off <= jitterPercent / 100 + 1.2 / lengthsMs[i],
                 qPrintable(QString("%1: %2 ms").arg(i).arg(measured[i])));
        widest = std::max(widest, off);
    }
    if (jitterPercent > 0) // it does wobble
        QVERIFY2(widest > jitterPercent / 200, qPrintable(QString::number(widest)));
}

void TestCwGen::lineSpans()
{
    // From a preamble's first key-down to the last key-up of each line.
    CwSignal s = carrier(0.5);
    CwGenerator generator(s, {"E", "", "T"});
    const auto &spans = generator.lineSpans();
    QCOMPARE(spans.size(), std::size_t(2)); // a line with nothing keyed has none
    QCOMPARE(spans[0].startS, 0.5);
    QVERIFY(std::abs(spans[0].endS - (0.5 + 0.5 + 0.42 + 0.06)) < 1e-9);
    QVERIFY(std::abs(spans[1].startS - (spans[0].endS + 1.0)) < 1e-9); // two pauses
    QVERIFY(std::abs(spans[1].endS - spans[1].startS - (0.5 + 0.42 + 0.18)) < 1e-9);
    s.preamble = Preamble::Garble;
    CwGenerator garbled(s, {"E"});
    QCOMPARE(garbled.lineSpans()[0].startS, 0.5);
    QVERIFY(std::abs(garbled.lineSpans()[0].endS - (1.0 + 0.42 + 0.06)) < 1e-9);
}

void TestCwGen::noiseKeptUnderTimingConditions()
{
    // Jitter and garble take their own random numbers: the lead-in's noise of a
    // seed is the same with them.
    CwSignal s = plain();
    s.noise = true;
    const std::vector<float> base = render(s, "TEST");
    s.jitterPercent = 10;
    s.preamble = Preamble::Garble;
    const std::vector<float> varied = render(s, "TEST");
    QVERIFY(std::equal(base.begin(), base.begin() + at(0.45), varied.begin()));
}

void TestCwGen::toneFrequency_data()
{
    QTest::addColumn<CwSignal>("signal");
    QTest::addColumn<QList<double>>("times"); // s; the carrier from 0.5 to 3.5 s
    QTest::addColumn<QList<double>>("hz");

    CwSignal step = carrier(3);
    step.toneSteps = {{1.5, 100}, {2.5, -300}};
    QTest::newRow("steps up and down")
        << step << QList<double>{1.0, 2.0, 2.8} << QList<double>{1000, 1100, 800};
    CwSignal slide = carrier(3);
    slide.toneSlides = {{1.5, 1, 150}};
    QTest::newRow("a slide of 150 Hz/s for a second")
        << slide << QList<double>{1.0, 2.0, 2.8} << QList<double>{1000, 1075, 1150};
    CwSignal birdie = carrier(3);
    birdie.carriers = {{700, 0}};
    QTest::newRow("a steady carrier, alone before the keying")
        << birdie << QList<double>{0.25} << QList<double>{700};
}

void TestCwGen::toneFrequency()
{
    QFETCH(CwSignal, signal);
    QFETCH(QList<double>, times);
    QFETCH(QList<double>, hz);
    const std::vector<float> audio = render(signal, "E");
    for (qsizetype i = 0; i < times.size(); ++i) {
        const double measured = frequencyAt(audio, times[i]);
        QVERIFY2(std::abs(measured - hz[i]) < 1.0, qPrintable(QString::number(measured)));
    }
}

void TestCwGen::toneLevel_data()
{
    QTest::addColumn<CwSignal>("signal");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("atS");
    QTest::addColumn<double>("db"); // the level against the same signal without the condition

    CwSignal dip = carrier(2);
    dip.dips = {{1.0, 0.06, 15}};
    QTest::newRow("a dip at its deepest") << dip << "E" << 1.03 << -15.0;
    QTest::newRow("a dip half way") << dip << "E" << 1.015 << -7.5;
    QTest::newRow("after a dip") << dip << "E" << 1.2 << 0.0;
    CwSignal dashes = plain();
    dashes.dashDips = {20, 0.05, 2};
    // "TT": dashes from 0.5 and 0.86 s, each 180 ms; every second one dips.
    QTest::newRow("a dash not chosen") << dashes << "TT" << 0.59 << 0.0;
    QTest::newRow("in the middle of every second dash") << dashes << "TT" << 0.95 << -20.0;
    CwSignal quiet = carrier(2);
    quiet.receiver.gainDb = -20;
    QTest::newRow("the volume") << quiet << "E" << 1.0 << -20.0;
    // Spin fading of 20 dB every 2 s: at its deepest at 1 s, the amplitude
    // 0.55 of the level a quarter of the period on.
    CwSignal spin = carrier(2);
    spin.spinFading = {2.0, 20};
    QTest::newRow("spin fading at its deepest") << spin << "E" << 1.0 << -20.0;
    QTest::newRow("spin fading a quarter on") << spin << "E" << 1.5 << -5.19;
}

void TestCwGen::toneLevel()
{
    QFETCH(CwSignal, signal);
    QFETCH(QString, text);
    QFETCH(double, atS);
    QFETCH(double, db);
    CwSignal reference = signal;
    reference.dips.clear();
    reference.dashDips = {};
    reference.spinFading = {};
    reference.receiver = {};
    const double measured = rmsDb(render(signal, text.toStdString()), atS)
                            - rmsDb(render(reference, text.toStdString()), atS);
    QVERIFY2(std::abs(measured - db) < 0.5, qPrintable(QString::number(measured)));
}

void TestCwGen::agcPumpsTheNoise()
{
    // A strong carrier holds the gain down; in the pause after it the AGC
    // recovers and the noise swells by about the signal-to-noise ratio.
    CwSignal s = carrier(1);
    s.noise = true;
    s.snrDb = 20;
    s.pauseS = 3;
    s.receiver.agcReleaseS = 0.2;
    const std::vector<float> pumped = render(s, "E");
    const double end = 0.5 + 1 + 0.42 + 0.06; // the E's key-up
    const double swell = rmsDb(pumped, end + 2, 0.05) - rmsDb(pumped, end + 0.01, 0.01);
    QVERIFY2(swell > 12, qPrintable(QString::number(swell)));
    s.receiver.agcReleaseS = 0;
    const std::vector<float> steady = render(s, "E");
    QVERIFY(std::abs(rmsDb(steady, end + 2, 0.05) - rmsDb(steady, end + 0.01, 0.01)) < 3);
}

void TestCwGen::bandPass_data()
{
    QTest::addColumn<double>("toneHz");
    QTest::addColumn<double>("lowestDb");
    QTest::addColumn<double>("highestDb");
    QTest::newRow("in the band") << 800.0 << -1.0 << 0.5;
    QTest::newRow("below the band") << 300.0 << -100.0 << -15.0;
    QTest::newRow("above the band") << 2500.0 << -100.0 << -20.0;
}

void TestCwGen::bandPass()
{
    // A receiver's 500-1200 Hz audio filter.
    QFETCH(double, toneHz);
    QFETCH(double, lowestDb);
    QFETCH(double, highestDb);
    CwSignal s = carrier(1);
    s.toneHz = toneHz;
    const double open = rmsDb(render(s, "E"), 1.0, 0.2);
    s.receiver.bandLowHz = 500;
    s.receiver.bandHighHz = 1200;
    const double filtered = rmsDb(render(s, "E"), 1.0, 0.2) - open;
    QVERIFY2(filtered >= lowestDb && filtered <= highestDb, qPrintable(QString::number(filtered)));
}

void TestCwGen::clicks_data()
{
    QTest::addColumn<double>("value");
    QTest::newRow("full scale") << 1.0;
    QTest::newRow("a huge float") << 1e20;
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
}

void TestCwGen::clicks()
{
    // One sample at its time, inside the keying; the rest is the signal as it was.
    QFETCH(double, value);
    CwSignal s = carrier(1);
    s.noise = true;
    const std::vector<float> base = render(s, "E");
    s.receiver.clicks = {{0.9, value}};
    const std::vector<float> clicked = render(s, "E");
    const std::size_t i = at(0.9);
    const auto expected = static_cast<float>(value);
    QVERIFY(clicked[i] == expected || (std::isnan(expected) && std::isnan(clicked[i])));
    QVERIFY(std::equal(base.begin(), base.begin() + i, clicked.begin()));
    QVERIFY(std::equal(base.begin() + i + 1, base.end(), clicked.begin() + i + 1));
}

void TestCwGen::staticBurst()
{
    // Full-scale noise for its length: uniform from -1 to 1; nothing else changes.
    CwSignal s = carrier(1);
    const std::vector<float> base = render(s, "E");
    s.receiver.bursts = {{0.8, 0.1}};
    const std::vector<float> burst = render(s, "E");
    const double db = rmsDb(burst, 0.85, 0.1);
    QVERIFY2(std::abs(db - 10 * std::log10(1.0 / 3)) < 0.3, qPrintable(QString::number(db)));
    QVERIFY(*std::max_element(burst.begin() + at(0.8), burst.begin() + at(0.9)) > 0.99f);
    QVERIFY(std::equal(base.begin(), base.begin() + at(0.8), burst.begin()));
    QVERIFY(std::equal(base.begin() + at(0.9) + 1, base.end(), burst.begin() + at(0.9) + 1));
}

void TestCwGen::squelch()
{
    // Silence but from 0.3 s before each line's keying to 0.5 s after it.
    CwSignal s = plain();
    s.noise = true;
    s.pauseS = 2;
    s.squelch = true;
    CwGenerator generator(s, {"E", "T"});
    std::vector<float> audio(static_cast<std::size_t>(generator.totalSamples()));
    audio.resize(generator.render(audio));
    auto silent = [&](double fromS, double toS) {
        return std::all_of(audio.begin() + static_cast<std::ptrdiff_t>(at(fromS)),
                           audio.begin() + static_cast<std::ptrdiff_t>(at(toS)),
                           [](float x) { return x == 0.0f; });
    };
    const auto &spans = generator.lineSpans();
    QCOMPARE(spans.size(), std::size_t(2));
    QVERIFY(silent(0.0, spans[0].startS - 0.31));
    QVERIFY(!silent(spans[0].startS - 0.29, spans[0].startS - 0.28)); // the noise, open
    QVERIFY(!silent(spans[0].endS + 0.48, spans[0].endS + 0.49));
    QVERIFY(silent(spans[0].endS + 0.51, spans[1].startS - 0.31));
    QVERIFY(!silent(spans[1].startS - 0.29, spans[1].startS - 0.28));
}

void TestCwGen::clippingAndQuantisation_data()
{
    QTest::addColumn<CwSignal>("signal");
    QTest::addColumn<double>("peak"); // the largest magnitude
    QTest::addColumn<int>("levels");  // the most distinct values, 0: no limit
    QTest::addColumn<double>("step"); // every value a multiple of it, 0: none
    CwSignal s = carrier(1);
    s.noise = true;
    s.snrDb = 10;
    CwSignal clipped = s;
    clipped.receiver.clipDbfs = -20;
    QTest::newRow("clipped at -20 dBFS") << clipped << 0.1 << 0 << 0.0;
    CwSignal eightBit = s;
    eightBit.receiver.bits = 8;
    QTest::newRow("8-bit") << eightBit << -1.0 << 256 << 1.0 / 128;
    eightBit.receiver.gainDb = -40; // a quiet sound card: a few levels only
    QTest::newRow("8-bit, 40 dB quieter") << eightBit << -1.0 << 12 << 1.0 / 128;
    CwSignal both = s;
    both.receiver.clipDbfs = -6;
    both.receiver.bits = 8;
    both.receiver.clicks = {{0.7, 1.0}};
    QTest::newRow("a click clipped, 8-bit")
        << both << std::round(0.5 * 128) / 128 << 256 << 1.0 / 128;
}

void TestCwGen::clippingAndQuantisation()
{
    QFETCH(CwSignal, signal);
    QFETCH(double, peak);
    QFETCH(int, levels);
    QFETCH(double, step);
    const std::vector<float> audio = render(signal, "E");
    if (peak > 0) { // clipped: the peak reached and never passed
        float largest = 0;
        for (float x : audio)
            largest = std::max(largest, std::abs(x));
        QVERIFY2(std::abs(largest - peak) < 0.01, qPrintable(QString::number(largest)));
    }
    const std::set<float> values(audio.begin(), audio.end());
    if (levels > 0)
        QVERIFY2(values.size() <= std::size_t(levels) && values.size() > 1,
                 qPrintable(QString::number(values.size())));
    if (step > 0) {
        for (float x : values)
            QCOMPARE(std::round(x / step) * step, static_cast<double>(x));
    }
}

void TestCwGen::errorRateInterval_data()
{
    QTest::addColumn<int>("errors");
    QTest::addColumn<int>("characters");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::newRow("10 in 100, the textbook case") << 10 << 100 << 0.0552 << 0.1744;
    QTest::newRow("none in 1200 still has an upper bound") << 0 << 1200 << 0.0 << 0.00319;
    QTest::newRow("14 in 1200") << 14 << 1200 << 0.00696 << 0.01949;
    QTest::newRow("all wrong") << 100 << 100 << 0.9630 << 1.0;
    QTest::newRow("more errors than characters count as all") << 150 << 100 << 0.9630 << 1.0;
    QTest::newRow("no characters: nothing known") << 0 << 0 << 0.0 << 1.0;
}

void TestCwGen::errorRateInterval()
{
    QFETCH(int, errors);
    QFETCH(int, characters);
    QFETCH(double, low);
    QFETCH(double, high);
    const RateInterval interval = wilsonInterval(errors, characters);
    QVERIFY2(std::abs(interval.low - low) < 5e-5 && std::abs(interval.high - high) < 5e-5,
             qPrintable(QString("%1 to %2").arg(interval.low).arg(interval.high)));
}

QTEST_GUILESS_MAIN(TestCwGen)
#include "tst_cwgen.moc"
