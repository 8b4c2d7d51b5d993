// Recordings decoded off the caller's thread: the text in lines joined with
// CR LF, the progress, a prompt cancel, and a clear message for files that
// are no readable recording.

#include "audiosupport.h"
#include "cwgenerator.h"
#include "filesupport.h"
#include "recordingdecoder.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vostrel;
using namespace vostrel::audiosupport;
using vostrel::filesupport::writeFile;

namespace {

constexpr int kRate = 8000;

QByteArray silence(double seconds)
{
    return wavFile(std::vector<float>(static_cast<size_t>(seconds * kRate)), kRate);
}

} // namespace

class TestRecording : public QObject
{
    Q_OBJECT

private slots:
    void decodes_data();
    void decodes();
    void refused_data();
    void refused();
    void framesStayWhole_data();
    void framesStayWhole();
    void cancelIsPrompt();
    void destroyedWhileDecoding();

private:
    QTemporaryDir m_dir;
};

void TestRecording::decodes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<std::vector<Cue>>("script");
    QTest::addColumn<QString>("text");

    QTest::newRow("lines joined with CR LF")
        << silence(1.0) << std::vector<Cue>{{0.1, "CQ CQ\n"}, {0.5, "DE BEACON\n"}}
        << QStringLiteral("CQ CQ\r\nDE BEACON");
    QTest::newRow("text at the end is the last line")
        << silence(1.0) << std::vector<Cue>{{0.1, "CQ\n"}, {0.9, "CAS2T FTFT"}}
        << QStringLiteral("CQ\r\nCAS2T FTFT");
    QTest::newRow("empty lines left out")
        << silence(1.0) << std::vector<Cue>{{0.1, "\n\nA\n"}, {0.2, "\n"}, {0.3, "B"}}
        << QStringLiteral("A\r\nB");
    QTest::newRow("nothing heard") << silence(1.0) << std::vector<Cue>{} << QString();
    QTest::newRow("stereo, a short recording")
        << wavFile(tone(0.01, 1000, kRate, 0.5f), kRate, 2) << std::vector<Cue>{{0.001, "E"}}
        << QStringLiteral("E");
}

void TestRecording::decodes()
{
    QFETCH(QByteArray, file);
    QFETCH(std::vector<Cue>, script);
    QFETCH(QString, text);

    const QString path = m_dir.filePath(QStringLiteral("rec.wav"));
    QVERIFY(writeFile(path, file));
    const auto heard = std::make_shared<Heard>();
    RecordingDecoder decoder(scripted(script, heard));
    QSignalSpy finished(&decoder, &RecordingDecoder::finished);
    QSignalSpy progress(&decoder, &RecordingDecoder::progress);
    QSignalSpy failed(&decoder, &RecordingDecoder::failed);
    decoder.start(path);
    QVERIFY(decoder.isRunning());
    QVERIFY(finished.wait(5000));
    QVERIFY(!decoder.isRunning());
    QCOMPARE(finished.at(0).at(0).toString(), text);
    QCOMPARE(failed.count(), 0);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(0).toInt(), 100);
    const std::lock_guard lock(heard->mutex);
    QVERIFY(heard->finished);
    QCOMPARE(heard->sampleRate, double(kRate));
}

void TestRecording::refused_data()
{
    QTest::addColumn<QByteArray>("content"); // no file at all when null
    QTest::addColumn<QString>("reason");     // any reason when empty

    QByteArray noise(4096, '\0');
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    QTest::newRow("random bytes") << noise << QStringLiteral("it is not audio (WAV, FLAC or OGG)");
    QTest::newRow("a text file") << QByteArray("CAS2T FTFT A4T D1U\r\n")
                                 << QStringLiteral("it is not audio (WAV, FLAC or OGG)");
    QTest::newRow("empty") << QByteArray("") << QStringLiteral("it is empty");
    QTest::newRow("no such file") << QByteArray() << QStringLiteral("it cannot be opened");
    QTest::newRow("cut inside its header") << silence(1.0).left(30) << QString();
    QTest::newRow("no samples") << silence(0.0) << QString();
    QTest::newRow("a rate below 8 kHz") << wavFile(std::vector<float>(4000), 4000) << QString();
}

void TestRecording::refused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);

    const QString path = m_dir.filePath(QStringLiteral("refused-%1").arg(QTest::currentDataTag()));
    if (!content.isNull())
        QVERIFY(writeFile(path, content));
    RecordingDecoder decoder(scripted({{0.0, "X"}}));
    QSignalSpy finished(&decoder, &RecordingDecoder::finished);
    QSignalSpy failed(&decoder, &RecordingDecoder::failed);
    decoder.start(path);
    QVERIFY(failed.wait(5000));
    const QString message = failed.at(0).at(0).toString();
    const QString prefix = path + QStringLiteral(" is not a readable recording: ");
    QVERIFY2(message.startsWith(prefix) && message.size() > prefix.size(), qPrintable(message));
    if (!reason.isEmpty())
        QCOMPARE(message, prefix + reason);
    QCOMPARE(finished.count(), 0);
}

void TestRecording::framesStayWhole_data()
{
    QTest::addColumn<double>("wpm");
    // A word gap and a five-dash digit take longer than a pause to come out.
    QTest::newRow("22 wpm") << 22.0;
    QTest::newRow("12 wpm") << 12.0;
}

void TestRecording::framesStayWhole()
{
    QFETCH(double, wpm);
    const std::string frame
        = "CAS2T FTFT A4T D1U D0E E0T E1U ATB U6T V4E 1U3 0AE 1AD 0T6 1V7 AUVE BDNT AUVE";
    cw::CwSignal signal;
    signal.wpm = wpm;
    signal.sampleRate = kRate;
    signal.toneHz = 800.0;
    cw::CwGenerator generator(signal, {frame, frame});
    const QString path = m_dir.filePath(QStringLiteral("frames-%1.wav").arg(wpm));
    std::string error;
    QVERIFY2(generator.writeWav(path.toStdString(), error), error.c_str());

    RecordingDecoder decoder;
    QSignalSpy finished(&decoder, &RecordingDecoder::finished);
    decoder.start(path);
    QVERIFY(finished.wait(60000));
    const QString line = QString::fromStdString(frame);
    QCOMPARE(finished.at(0).at(0).toString(), line + QStringLiteral("\r\n") + line);
}

void TestRecording::cancelIsPrompt()
{
    // Ten minutes of audio through a decoder slowed to take seconds over it.
    const QString path = m_dir.filePath(QStringLiteral("long.wav"));
    QVERIFY(writeFile(path, silence(600.0)));
    RecordingDecoder decoder(
        scripted({{1.0, "CQ\n"}}, std::make_shared<Heard>(), std::chrono::milliseconds(5)));
    QSignalSpy progress(&decoder, &RecordingDecoder::progress);
    QSignalSpy cancelled(&decoder, &RecordingDecoder::cancelled);
    QSignalSpy finished(&decoder, &RecordingDecoder::finished);
    decoder.start(path);
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(0).toInt() >= 1, 5000);
    decoder.cancel(); // heard at once; the decoding thread stops on its own
    QCOMPARE(cancelled.count(), 1);
    QVERIFY(!decoder.isRunning());
    QTest::qWait(50);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(cancelled.count(), 1);
}

void TestRecording::destroyedWhileDecoding()
{
    const QString path = m_dir.filePath(QStringLiteral("long.wav"));
    QVERIFY(writeFile(path, silence(600.0)));
    auto decoder = std::make_unique<RecordingDecoder>(
        scripted({}, std::make_shared<Heard>(), std::chrono::milliseconds(5)));
    QSignalSpy progress(decoder.get(), &RecordingDecoder::progress);
    decoder->start(path);
    QVERIFY(progress.wait(5000));
    QElapsedTimer clock;
    clock.start();
    decoder.reset();
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
    QTest::qWait(50); // its queued reports are dropped with it
}

QTEST_GUILESS_MAIN(TestRecording)
#include "tst_recording.moc"
