// The sound-card source: the bytes of an audio input to mono samples, through
// the decoder on the worker thread, lines and state out on the caller's
// thread, and the faults. The tests feed a buffer of audio through the same
// path a device's bytes take.

#include "audiosupport.h"
#include "sampleconverter.h"
#include "soundcardsource.h"
#include "soundcardworker.h"
#include "stationlog.h"

#include <QAudioDevice>
#include <QFile>
#include <QIODevice>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>

using namespace vostrel;
using namespace vostrel::audiosupport;

namespace {

// One whole frame without spaces. The tests script it as a single cue and expect it back
// unchanged, in the signal as well as in the station log.
const QString kFrame
    = QStringLiteral("CAS2TFTFTA4TD1UD0EE0TE1UATBU6TV4E1U30AE1AD0T61V7AUVEBDNTAUVE");

// Audio bytes released bit by bit, as a device gives them: `pace` times
// faster than real time, every 20 ms.
class PacedDevice : public QIODevice
{
public:
    // Fifty ticks of 20 ms make a second. Mono float at 8000 Hz has 32000 bytes a second, so a
    // pace of 8 releases 32000 * 8 / 50 = 5120 bytes a tick, or 160 ms of audio.
    PacedDevice(QByteArray bytes, int bytesPerSecond, double pace)
        : m_bytes(std::move(bytes)), m_step(static_cast<qsizetype>(bytesPerSecond * pace / 50.0))
    {
        // A QIODevice refuses to be read until it is open, so the device is ready before anyone
        // gets a pointer to it.
        open(QIODevice::ReadOnly);
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, timer] {
            // The last step is usually larger than what is left, so the sum is held at the end of
            // the bytes.
            m_released = std::min(m_released + m_step, m_bytes.size());
            if (m_released == m_bytes.size())
                timer->stop();
            // Sent on the final tick too, after the timer has stopped, or the last bytes would
            // never be announced.
            emit readyRead();
        });
        timer->start(20);
    }

    // A live input has no size and no way back, so reading follows bytesAvailable() and not a
    // position.
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        // QIODevice may have read ahead into a buffer of its own. Those bytes are already counted
        // in m_read, so the base class has to add them back.
        return m_released - m_read + QIODevice::bytesAvailable();
    }
    bool allReleased() const { return m_released == m_bytes.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // With nothing waiting this gives 0, which for a sequential device means no data for now
        // and not the end.
        const qint64 n = std::min<qint64>(maxSize, m_released - m_read);
        std::memcpy(data, m_bytes.constData() + m_read, static_cast<size_t>(n));
        m_read += n;
        return n;
    }
    // The device is for reading only, and -1 is how a QIODevice reports a failed write.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qsizetype m_step;
    qsizetype m_released = 0;
    qsizetype m_read = 0;
};

// Describes one pretended input completely. The test fills it in, and BufferInput keeps its own
// copy and acts on it.
struct InputPlan
{
    QAudioFormat format;
    QByteArray bytes;
    // At this pace a second of audio takes 125 ms, which keeps the tests short. Tests that need
    // events at real times set it to 1.
    double pace = 8.0;
    QString startError;   // start fails with this when set
    int failAfterMs = -1; // the input fails while listening after this long
};

// Plays the part of a sound card: start() builds the paced device and hands out a plain pointer,
// but the input stays its owner.
class BufferInput : public AudioInput
{
public:
    explicit BufferInput(InputPlan plan) : m_plan(std::move(plan)) {}

    QIODevice *start() override
    {
        // Failure is told by the null pointer, and errorString() then gives the reason from the
        // same plan.
        if (!m_plan.startError.isEmpty())
            return nullptr;
        // The duration is in microseconds, so this asks for the bytes of one second. An unknown
        // sample format has none, and such a device never releases anything.
        m_device = std::make_unique<PacedDevice>(
            m_plan.bytes, m_plan.format.bytesForDuration(1000000), m_plan.pace);
        // The timer is tied to this object, so an input destroyed earlier sends no failure.
        if (m_plan.failAfterMs >= 0)
            QTimer::singleShot(m_plan.failAfterMs, this, [this] {
                emit failed(QStringLiteral("The audio input \"Test\" stopped giving audio"));
            });
        return m_device.get();
    }
    // Destroys the device together with its timer. The pointer given out by start() is dead from
    // here on.
    void stop() override { m_device.reset(); }
    QAudioFormat format() const override { return m_plan.format; }
    QString errorString() const override { return m_plan.startError; }

private:
    InputPlan m_plan;
    std::unique_ptr<PacedDevice> m_device;
};

QAudioFormat audioFormat(QAudioFormat::SampleFormat sampleFormat, int channels, int rate = 8000)
{
    QAudioFormat format;
    format.setSampleFormat(sampleFormat);
    format.setChannelCount(channels);
    format.setSampleRate(rate);
    return format;
}

// The bytes of frames of per-channel values in the given format.
QByteArray encode(const QAudioFormat &format, const std::vector<float> &values)
{
    QByteArray out;
    // Values are taken in order, the channels of one frame side by side: left, right, left, right
    // for stereo. Multi-byte samples keep the machine's own byte order.
    for (const float v : values) {
        switch (format.sampleFormat()) {
        case QAudioFormat::UInt8:
            // Unsigned samples have their zero at 128, so 0.5 becomes 192 and -1.0 becomes 0.
            // Values must stay just below 1.0, which would give 256 and wrap round to 0.
            out.append(
                static_cast<char>(static_cast<unsigned char>(std::lround(v * 128.0f + 128.0f))));
            break;
        case QAudioFormat::Int16: {
            // 0.5 gives 16383.5 and rounds to 16384, an error far within the test's tolerance.
            const auto s = static_cast<std::int16_t>(std::lround(v * 32767.0f));
            out.append(reinterpret_cast<const char *>(&s), sizeof s);
            break;
        }
        case QAudioFormat::Int32: {
            // Calculated in double because a float cannot hold 2147483647. It would round up to
            // 2147483648, and 1.0 would no longer fit in 32 bits.
            const auto s
                = static_cast<std::int32_t>(std::llround(static_cast<double>(v) * 2147483647.0));
            out.append(reinterpret_cast<const char *>(&s), sizeof s);
            break;
        }
        default:
            // Float samples are copied as they are. An unknown format also ends up here, so it
            // still gets bytes.
            out.append(reinterpret_cast<const char *>(&v), sizeof v);
        }
    }
    return out;
}

// A 1 kHz tone at amplitude 0.5 (its peaks fall on samples) in every channel, 8 kHz.
InputPlan toneInput(QAudioFormat::SampleFormat sampleFormat, int channels, double seconds = 1.0)
{
    InputPlan plan;
    plan.format = audioFormat(sampleFormat, channels);
    std::vector<float> values;
    for (const float s : tone(seconds, 1000.0, 8000, 0.5f))
        values.insert(values.end(), static_cast<size_t>(channels), s);
    plan.bytes = encode(plan.format, values);
    return plan;
}

std::unique_ptr<SoundCardSource> bufferSource(InputPlan plan, AudioDecoderFactory decoder)
{
    // The plan is captured by value, so the source can ask for its input after the test's own plan
    // is gone, and each call builds a fresh input from it.
    return std::make_unique<SoundCardSource>(
        QStringLiteral("Test"),
        [plan]() -> std::unique_ptr<AudioInput> { return std::make_unique<BufferInput>(plan); },
        std::move(decoder));
}

// Joins the first argument of all signals into one list, so it does not matter how lines were
// grouped into signals. A plain string counts as a list of one, which lets the same function read
// state texts.
QStringList texts(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toStringList();
    return out;
}

} // namespace

// The audio is decoded on another thread, so the tests wait with a time limit for what should
// arrive and call stop() before they check the final result.
class TestSoundCard : public QObject
{
    Q_OBJECT

private slots:
    void sampleConversion_data();
    void sampleConversion();
    void stateText_data();
    void stateText();
    void linesFromTheInput_data();
    void linesFromTheInput();
    void everyFormatReachesTheDecoderAsMono_data();
    void everyFormatReachesTheDecoderAsMono();
    void stateWhileListening();
    void faults_data();
    void faults();
    void noAudioInput();
    void destroyedWhileListening();
    void linesTimedByTheSamples();
};

void TestSoundCard::sampleConversion_data()
{
    // The format travels as an int and is cast back in the test. The type in QFETCH has to be the
    // one given here.
    QTest::addColumn<int>("sampleFormat");
    QTest::addColumn<int>("channels");
    QTest::addColumn<std::vector<float>>("values"); // frames of per-channel values
    QTest::addColumn<std::vector<float>>("mono");

    QTest::newRow("float mono") << int(QAudioFormat::Float) << 1
                                << std::vector<float>{0.25f, -1.0f, 0.75f}
                                << std::vector<float>{0.25f, -1.0f, 0.75f};
    // Each pair gives one sample: (0.5 - 0.5) / 2 = 0 and (0.5 + 0.25) / 2 = 0.375.
    QTest::newRow("int16 stereo averaged")
        << int(QAudioFormat::Int16) << 2 << std::vector<float>{0.5f, -0.5f, 0.5f, 0.25f}
        << std::vector<float>{0.0f, 0.375f};
    QTest::newRow("int32 mono") << int(QAudioFormat::Int32) << 1 << std::vector<float>{0.5f, -0.25f}
                                << std::vector<float>{0.5f, -0.25f};
    // An odd number of channels: (0.5 + 0.5 - 0.25) / 3 = 0.25.
    QTest::newRow("unsigned 8 bit, three channels")
        << int(QAudioFormat::UInt8) << 3 << std::vector<float>{0.5f, 0.5f, -0.25f}
        << std::vector<float>{0.25f};
    // A signal in one channel only is divided by all six: 0.6 / 6 = 0.1.
    QTest::newRow("float, six channels")
        << int(QAudioFormat::Float) << 6 << std::vector<float>{0.6f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}
        << std::vector<float>{0.1f};
}

// Whole and cut anywhere, even inside a sample, the bytes give the same samples.
void TestSoundCard::sampleConversion()
{
    QFETCH(int, sampleFormat);
    QFETCH(int, channels);
    QFETCH(std::vector<float>, values);
    QFETCH(std::vector<float>, mono);

    const QAudioFormat format
        = audioFormat(static_cast<QAudioFormat::SampleFormat>(sampleFormat), channels);
    const QByteArray bytes = encode(format, values);
    // One step of an 8 bit sample is 1/128, about 0.008, so it needs the wider limit. A 16 bit
    // step is about 0.00003.
    const float tolerance = format.sampleFormat() == QAudioFormat::UInt8 ? 0.01f : 1e-4f;

    // The whole input, single bytes, and threes, which cut 2 and 4 byte samples at changing
    // places. The converter has to carry the incomplete rest over to its next call.
    for (const qsizetype block : {bytes.size(), qsizetype(1), qsizetype(3)}) {
        // A new converter for each block size, so nothing left over from one round can reach the
        // next.
        SampleConverter converter(format);
        QVERIFY(converter.isSupported());
        std::vector<float> got;
        for (qsizetype at = 0; at < bytes.size(); at += block) {
            const std::span<const float> out = converter.convert(
                QByteArrayView(bytes.constData() + at, std::min(block, bytes.size() - at)));
            // Copied before the next call. With single bytes most calls complete no sample and the
            // span is empty.
            got.insert(got.end(), out.begin(), out.end());
        }
        QCOMPARE(got.size(), mono.size());
        for (size_t i = 0; i < got.size(); ++i)
            QVERIFY2(std::abs(got[i] - mono[i]) < tolerance,
                     qPrintable(QStringLiteral("block %1, sample %2: %3, not %4")
                                    .arg(block)
                                    .arg(i)
                                    .arg(got[i])
                                    .arg(mono[i])));
    }
}

void TestSoundCard::stateText_data()
{
    QTest::addColumn<bool>("locked");
    QTest::addColumn<double>("toneHz");
    QTest::addColumn<double>("wpm");
    QTest::addColumn<double>("levelDb");
    QTest::addColumn<QString>("text");

    // The figures are filled in but must not show while the signal is not locked.
    QTest::newRow("searching") << false << 812.0 << 22.0 << 14.0
                               << QStringLiteral("Sound card: searching");
    // 812.4 goes down and 21.6 goes up. 14.5 settles the half: it becomes 15, not the even 14.
    QTest::newRow("locked, rounded")
        << true << 812.4 << 21.6 << 14.5 << QStringLiteral("Sound card: 812 Hz, 22 wpm, 15 dB");
    // A level below zero keeps its sign: -3.2 becomes -3.
    QTest::newRow("below the noise")
        << true << 2999.6 << 12.0 << -3.2 << QStringLiteral("Sound card: 3000 Hz, 12 wpm, -3 dB");
}

void TestSoundCard::stateText()
{
    QFETCH(bool, locked);
    QFETCH(double, toneHz);
    QFETCH(double, wpm);
    QFETCH(double, levelDb);
    QFETCH(QString, text);
    QCOMPARE(soundCardStateText({locked, toneHz, wpm, levelDb}), text);
}

void TestSoundCard::linesFromTheInput_data()
{
    QTest::addColumn<std::vector<Cue>>("script");
    QTest::addColumn<QStringList>("whileListening"); // lines out before stop()
    QTest::addColumn<QStringList>("atStop");         // lines out by stop()

    QTest::newRow("a frame, then a pause") << std::vector<Cue>{{0.3, kFrame.toStdString() + "\n"}}
                                           << QStringList{kFrame} << QStringList{};
    // Both lines come from a single cue and must arrive separately and in order.
    QTest::newRow("two lines in one block")
        << std::vector<Cue>{{0.3, "VVV DE BEACON\nHELLO\n"}}
        << QStringList{QStringLiteral("VVV DE BEACON"), QStringLiteral("HELLO")} << QStringList{};
    // The second cue has no line end, so it may not appear while listening. stop() has to hand it
    // over.
    QTest::newRow("text still pending comes out at stop")
        << std::vector<Cue>{{0.2, "CQ\n"}, {0.4, "CAS2T FTFT A4T"}}
        << QStringList{QStringLiteral("CQ")} << QStringList{QStringLiteral("CAS2T FTFT A4T")};
    // The two escaped bytes are the UTF-8 form of one letter, so this fails if the text is
    // converted byte by byte. The asterisk passes through unchanged.
    QTest::newRow("undecodable and non-ASCII characters")
        << std::vector<Cue>{{0.2, "E*T \xc3\xa4\n"}} << QStringList{QStringLiteral("E*T ä")}
        << QStringList{};
}

void TestSoundCard::linesFromTheInput()
{
    QFETCH(std::vector<Cue>, script);
    QFETCH(QStringList, whileListening);
    QFETCH(QStringList, atStop);

    const auto heard = std::make_shared<Heard>();
    const auto source = bufferSource(toneInput(QAudioFormat::Float, 1), scripted(script, heard));
    QSignalSpy lines(source.get(), &LineSource::linesReceived);
    QSignalSpy failures(source.get(), &LineSource::failed);
    source->start();
    QVERIFY(source->isRunning());
    // The count is written on another thread, so each look at it takes the lock, and only for as
    // long as the read lasts.
    const auto samples = [&heard] {
        const std::lock_guard lock(heard->mutex);
        return heard->samples;
    };
    // Once all 8000 samples are decoded, every cue is past. Only then does a line missing from
    // whileListening mean that it is really being held back.
    QTRY_COMPARE_WITH_TIMEOUT(samples(), std::int64_t(8000), 5000); // the whole second decoded
    QTRY_COMPARE_WITH_TIMEOUT(texts(lines), whileListening, 5000);
    source->stop();
    QVERIFY(!source->isRunning());
    // No event loop runs in between, so the pending text must have been delivered before stop()
    // returned.
    QCOMPARE(texts(lines), whileListening + atStop);
    QCOMPARE(failures.count(), 0);
}

void TestSoundCard::everyFormatReachesTheDecoderAsMono_data()
{
    QTest::addColumn<int>("sampleFormat");
    QTest::addColumn<int>("channels");

    QTest::newRow("float mono") << int(QAudioFormat::Float) << 1;
    QTest::newRow("int16 stereo") << int(QAudioFormat::Int16) << 2;
    QTest::newRow("int32, four channels") << int(QAudioFormat::Int32) << 4;
    QTest::newRow("unsigned 8 bit mono") << int(QAudioFormat::UInt8) << 1;
}

void TestSoundCard::everyFormatReachesTheDecoderAsMono()
{
    QFETCH(int, sampleFormat);
    QFETCH(int, channels);

    const auto heard = std::make_shared<Heard>();
    const auto source = bufferSource(
        toneInput(static_cast<QAudioFormat::SampleFormat>(sampleFormat), channels, 0.5),
        scripted({}, heard));
    source->start();
    const auto samples = [&heard] {
        const std::lock_guard lock(heard->mutex);
        return heard->samples;
    };
    // Half a second is 4000 frames whatever the format. Four channels counted one by one would
    // give 16000.
    QTRY_COMPARE_WITH_TIMEOUT(samples(), std::int64_t(4000), 5000);
    source->stop();
    const std::lock_guard lock(heard->mutex);
    QCOMPARE(heard->sampleRate, 8000.0);
    // Channels added instead of averaged would give a peak of 1.0 for stereo. The margin also
    // covers the rounding of 8 bit samples.
    QVERIFY2(std::abs(heard->peak - 0.5f) < 0.01f, qPrintable(QString::number(heard->peak)));
    QVERIFY(heard->finished);
}

void TestSoundCard::stateWhileListening()
{
    // Four seconds at a pace of 8 take half a second, and the cue at 2.0 s falls about halfway, so
    // states from before and after it are seen.
    const auto source
        = bufferSource(toneInput(QAudioFormat::Float, 1, 4.0), scripted({{2.0, "E"}}));
    QSignalSpy states(source.get(), &LineSource::stateChanged);
    source->start();
    // The tone sent is 1000 Hz, yet 800 Hz is expected: the figures are those the scripted decoder
    // reports. The text may be followed by others, so it is looked for anywhere in the list.
    QTRY_VERIFY_WITH_TIMEOUT(
        texts(states).contains(QStringLiteral("Sound card: 800 Hz, 22 wpm, 14 dB")), 5000);
    QCOMPARE(texts(states).first(), QStringLiteral("Sound card: searching"));
    source->stop();
    // Checked straight after the call, so stop() has to report this state itself before it
    // returns.
    QCOMPARE(texts(states).last(), QStringLiteral("Sound card: stopped"));
}

void TestSoundCard::faults_data()
{
    QTest::addColumn<QString>("startError");
    QTest::addColumn<int>("sampleFormat");
    QTest::addColumn<int>("failAfterMs"); // the input fails while listening, or never (-1)
    QTest::addColumn<int>("rate");
    QTest::addColumn<QStringList>("lines"); // what arrived, kept
    QTest::addColumn<QString>("message");

    const QString gone = QStringLiteral("The audio input \"Test\" stopped giving audio");
    QTest::newRow("the input does not start")
        << QStringLiteral("The audio input \"Test\" could not be opened")
        << int(QAudioFormat::Float) << -1 << 8000 << QStringList{}
        << QStringLiteral("The audio input \"Test\" could not be opened");
    // The input starts without trouble here. The fault is found only from the format it names.
    QTest::newRow("audio in a form nobody reads")
        << QString() << int(QAudioFormat::Unknown) << -1 << 8000 << QStringList{}
        << QStringLiteral("The audio input gives audio in a form Vostrel cannot read");
    QTest::newRow("a rate the decoder does not take")
        << QString() << int(QAudioFormat::Float) << -1 << 4000 << QStringList{}
        << QStringLiteral("The audio input gives 4000 samples a second; Vostrel decodes 8000 to "
                          "192000");
    // The second line has no line end when the input fails, and must still come out before the
    // message.
    QTest::newRow("the input fails while listening: what arrived stays")
        << QString() << int(QAudioFormat::Float) << 600 << 8000
        << QStringList{QStringLiteral("CQ"), QStringLiteral("CAS2T FTFT")} << gone;
}

void TestSoundCard::faults()
{
    QFETCH(QString, startError);
    QFETCH(int, sampleFormat);
    QFETCH(int, failAfterMs);
    QFETCH(int, rate);
    QFETCH(QStringList, lines);
    QFETCH(QString, message);

    InputPlan plan = toneInput(QAudioFormat::Float, 1, 10.0);
    // Only the declared format and rate are changed. The bytes stay the float samples toneInput
    // made.
    plan.format.setSampleFormat(static_cast<QAudioFormat::SampleFormat>(sampleFormat));
    plan.startError = startError;
    plan.failAfterMs = failAfterMs;
    plan.format.setSampleRate(rate);
    // In real time the cues at 0.1 and 0.2 s are past well before the failure at 600 ms, and the
    // 10 s of audio outlast the wait of 5 s.
    plan.pace = 1.0;
    const auto source = bufferSource(plan, scripted({{0.1, "CQ\n"}, {0.2, "CAS2T FTFT"}}));
    QSignalSpy received(source.get(), &LineSource::linesReceived);
    QSignalSpy failures(source.get(), &LineSource::failed);
    // Lines come before the fault's message.
    QStringList order;
    connect(source.get(), &LineSource::linesReceived, this, [&order] { order << "line"; });
    connect(source.get(), &LineSource::failed, this, [&order] { order << "failed"; });

    source->start();
    QVERIFY(failures.wait(5000));
    QCOMPARE(failures.count(), 1);
    QCOMPARE(failures.at(0).at(0).toString(), message);
    // The source has stopped by itself when the message arrives, without a call to stop().
    QVERIFY(!source->isRunning());
    QCOMPARE(texts(received), lines);
    // indexOf() finds the first entry, so being last also means being the only one. Without any
    // lines this reads 0 == 1 - 1.
    QCOMPARE(order.indexOf("failed"), order.size() - 1);
    source->stop(); // harmless once stopped
    QCOMPARE(failures.count(), 1);
}

void TestSoundCard::noAudioInput()
{
    // An empty QAudioDevice stands for no device, so the result does not depend on the machine's
    // sound hardware.
    SoundCardSource source{QAudioDevice()};
    QSignalSpy failures(&source, &LineSource::failed);
    source.start();
    QVERIFY(failures.wait(5000));
    QCOMPARE(failures.at(0).at(0).toString(), QStringLiteral("No audio input to listen to"));
    QVERIFY(!source.isRunning());
}

// Closing the window while listening: the source goes quietly, its thread ended.
void TestSoundCard::destroyedWhileListening()
{
    auto source = bufferSource(toneInput(QAudioFormat::Int16, 2, 10.0),
                               scripted({{0.1, "CQ CQ"}, {0.2, "\n"}, {0.3, "DE"}}));
    QSignalSpy lines(source.get(), &LineSource::linesReceived);
    source->start();
    QTRY_COMPARE_WITH_TIMEOUT(lines.count(), 1, 5000);
    // In 100 ms about 0.8 s of audio goes by, so the cue at 0.3 s is decoded and DE is waiting
    // when the source is destroyed.
    QTest::qWait(100);
    source.reset();
    QTest::qWait(50); // nothing is delivered to the source that is gone
    // Unlike stop(), destruction does not hand over pending text: DE is missing. The spy outlives
    // the source, so it can still be read.
    QCOMPARE(texts(lines), QStringList{QStringLiteral("CQ CQ")});
}

// A line's time is the input's start on the UTC clock plus where its last
// character ended in the audio, counted in samples: however late the audio is
// read or decoded. In the station log with the signal's figures.
void TestSoundCard::linesTimedByTheSamples()
{
    // The second cue ends at 51.0 + 0.93 = 51.93 s, which the log shows as 51.9. Both cues lie
    // within the one second of audio.
    const std::vector<Cue> script{{0.4, kFrame.toStdString() + "\n"}, {0.93, "VVV\n"}};
    const auto source = bufferSource(toneInput(QAudioFormat::Float, 1), scripted(script));
    QTemporaryDir dir;
    source->setStationLog(std::make_shared<StationLog>(dir.path().toStdString()));
    int clockReads = 0;
    // Set before start(), which is when the clock is read. As it stands still, the difference
    // between the two logged times can come only from the samples.
    source->setUtcClock([&clockReads] {
        ++clockReads;
        return std::int64_t{1797139971000}; // 2026-12-13T05:32:51.0Z
    });
    QSignalSpy lines(source.get(), &LineSource::linesReceived);
    source->start();
    QTRY_COMPARE_WITH_TIMEOUT(lines.count(), 2, 5000);
    source->stop();
    // The file is named after the UTC day of the given clock, not after today.
    QFile log(dir.filePath("2026-12-13.txt"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The whole file is compared, so an extra line or a missing line end fails too. Each line of
    // text follows a line with its time and the figures from the decoder.
    QCOMPARE(log.readAll(),
             "# 2026-12-13T05:32:51.4Z sound card 800 Hz 22 wpm 14 dB\n" + kFrame.toUtf8()
                 + "\n# 2026-12-13T05:32:51.9Z sound card 800 Hz 22 wpm 14 dB\nVVV\n");
    QCOMPARE(clockReads, 1); // once, as the input started
}

// Needs an event loop for the timers and queued signals but no display. The include below brings
// in the generated code for the test class.
QTEST_GUILESS_MAIN(TestSoundCard)
#include "tst_soundcard.moc"
