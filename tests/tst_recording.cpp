// Recordings decoded off the caller's thread: the text in lines joined with
// CR LF, the progress, a prompt cancel, and a clear message for files that
// are no readable recording. The chain from audio to lines that every audio
// path shares: its line rules, its times, and one answer for the window and
// vostrel-decode.

#include "audiolines.h"
#include "audiosupport.h"
#include "cwgenerator.h"
#include "decodecli.h"
#include "filesupport.h"
#include "framefixtures.h"
#include "recordingdecoder.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace vostrel;
using namespace vostrel::audiosupport;
using vostrel::filesupport::writeFile;
namespace fx = vostrel::fixtures;

namespace {

// Every time in these tests is a sample index divided by this rate, so audio handed to keyingEnds
// must have been made at 8000 samples a second.
constexpr int kRate = 8000;

// The vector starts out as zeros, so the file holds no signal at all and the text in these tests
// comes from the script. A length of 0 gives a WAV file without samples, which refused() relies
// on.
QByteArray silence(double seconds)
{
    return wavFile(std::vector<float>(static_cast<size_t>(seconds * kRate)), kRate);
}

// Where each keyed line of a clean signal ends: its last keyed sample before
// a silence of at least minGapS, seconds.
QList<double> keyingEnds(const std::vector<float> &audio, double minGapS)
{
    // A line end is known only once the next keyed sample turns up more than minGapS after the
    // last one. With a gap of 0.4 s, keying up to sample 8000 and again from 16000 lies 1.0 s
    // apart, so 1.0 is recorded as an end.
    QList<double> ends;
    std::size_t last = 0;
    bool keyed = false;
    for (std::size_t i = 0; i < audio.size(); ++i) {
        // The tone's own zero crossings and the gaps between dots also fall below this level. They
        // are too short to exceed minGapS, so they never count as an end.
        if (std::abs(audio[i]) <= 0.01f)
            continue;
        if (keyed && static_cast<double>(i - last) / kRate > minGapS)
            ends.push_back(static_cast<double>(last) / kRate);
        keyed = true;
        last = i;
    }
    // The last line has no keyed sample after it to close it. Audio without any keyed sample gives
    // an empty list.
    if (keyed)
        ends.push_back(static_cast<double>(last) / kRate);
    return ends;
}

// vostrel-decode on path, in this process: its output's lines.
QStringList commandLines(const QString &path, const std::string &format = "text")
{
    // A failure comes back as a single line of text, so the caller's comparison fails and shows
    // the reason instead of an empty list.
    QTemporaryFile out;
    if (!out.open())
        return {QStringLiteral("no output file")};
    // Opened for reading and writing because this one descriptor fills two of the three places
    // handed to the command.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int status
        = runDecodeCommand({"--format", format, path.toStdString()}, {null, out.handle(), null});
    ::close(null);
    if (status != 0)
        return {QStringLiteral("exit status %1").arg(status)};
    // The command wrote through the bare descriptor, which leaves the file position at the end, so
    // reading has to start over from 0.
    out.seek(0);
    // Both line endings are accepted, and the empty piece after the last one is dropped, so a list
    // of frames compares directly.
    return QString::fromUtf8(out.readAll())
        .split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
}

// The window's text cut into its lines and the time lines before them.
struct WindowText
{
    QStringList lines;
    QStringList timeLines;
};

WindowText windowText(const QString &text)
{
    WindowText out;
    // Both branches are lists, so the line goes to whichever is chosen. An empty text still splits
    // into one empty string, so it gives one empty line and not an empty list.
    for (const QString &line : text.split(QStringLiteral("\r\n")))
        (line.startsWith(QLatin1Char('#')) ? out.timeLines : out.lines) << line;
    return out;
}

} // namespace

class TestRecording : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls a slot ending in _data first and then runs the slot of the same name once for
    // each row, so the QFETCH names and types there must match the columns.
    void decodes_data();
    void decodes();
    void refused_data();
    void refused();
    void framesStayWhole_data();
    void framesStayWhole();
    void cancelIsPrompt();
    void destroyedWhileDecoding();
    void linesCutAndTimed_data();
    void linesCutAndTimed();
    void windowAndCommandAgree_data();
    void windowAndCommandAgree();

private:
    // One directory serves the whole run and is removed with the object. Tests reuse names in it,
    // rec.wav for each row and long.wav in two tests, so each test writes its file before decoding
    // it.
    QTemporaryDir m_dir;
};

void TestRecording::decodes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<std::vector<Cue>>("script");
    QTest::addColumn<QString>("text");

    // Each line after its time line: where the line's last character ended.
    QTest::newRow("lines joined with CR LF")
        << silence(1.0) << std::vector<Cue>{{0.1, "CQ CQ\n"}, {0.5, "DE BEACON\n"}}
        << QStringLiteral("# +0.1 s recording\r\nCQ CQ\r\n# +0.5 s recording\r\nDE BEACON");
    // The second cue has no line end. Reaching the end of the recording has to bring it out, with
    // its own time line.
    QTest::newRow("text at the end is the last line")
        << silence(1.0) << std::vector<Cue>{{0.1, "CQ\n"}, {0.9, "CAS2T FTFT"}}
        << QStringLiteral("# +0.1 s recording\r\nCQ\r\n# +0.9 s recording\r\nCAS2T FTFT");
    // The lone line end at 0.2 s leaves no trace, not even a time line. Only the lines with text,
    // ending at 0.1 and 0.3 s, get one.
    QTest::newRow("empty lines left out")
        << silence(1.0) << std::vector<Cue>{{0.1, "\n\nA\n"}, {0.2, "\n"}, {0.3, "B"}}
        << QStringLiteral("# +0.1 s recording\r\nA\r\n# +0.3 s recording\r\nB");
    // Silence is a valid recording: it ends in finished with an empty text, not in failed.
    QTest::newRow("nothing heard") << silence(1.0) << std::vector<Cue>{} << QString();
    // The cue at 0.001 s is printed with one decimal and so becomes +0.0.
    QTest::newRow("stereo, a short recording")
        << wavFile(tone(0.01, 1000, kRate, 0.5f), kRate, 2) << std::vector<Cue>{{0.001, "E"}}
        << QStringLiteral("# +0.0 s recording\r\nE");
}

void TestRecording::decodes()
{
    QFETCH(QByteArray, file);
    QFETCH(std::vector<Cue>, script);
    QFETCH(QString, text);

    const QString path = m_dir.filePath(QStringLiteral("rec.wav"));
    QVERIFY(writeFile(path, file));
    // Shared with the decoder, which fills it on the decoding thread. That is why the test holds
    // the mutex when it reads the fields.
    const auto heard = std::make_shared<Heard>();
    RecordingDecoder decoder(scripted(script, heard));
    QSignalSpy finished(&decoder, &RecordingDecoder::finished);
    QSignalSpy progress(&decoder, &RecordingDecoder::progress);
    QSignalSpy failed(&decoder, &RecordingDecoder::failed);
    // The spies are attached before this call so that no early report is missed. start() returns
    // while the work goes on, which the next check pins down.
    decoder.start(path);
    QVERIFY(decoder.isRunning());
    QVERIFY(finished.wait(5000));
    // By the time finished is delivered the decoder must already count as stopped, so a receiver
    // may act on isRunning().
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
    // A fixed formula gives the same bytes on each run: i = 0 gives 13 and i = 1 gives 7932 % 251
    // = 151. A failure can therefore be repeated.
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    QTest::newRow("random bytes") << noise << QStringLiteral("it is not audio (WAV, FLAC or OGG)");
    QTest::newRow("a text file") << QByteArray("CAS2T FTFT A4T D1U\r\n")
                                 << QStringLiteral("it is not audio (WAV, FLAC or OGG)");
    // An empty array is not a null one, so this row does create a file, of zero bytes. The next
    // row's null array creates none.
    QTest::newRow("empty") << QByteArray("") << QStringLiteral("it is empty");
    QTest::newRow("no such file") << QByteArray() << QStringLiteral("it cannot be opened");
    // Thirty bytes end before even the shortest WAV header of 44 bytes is complete. The wording of
    // the reason is left open here and in the two rows below.
    QTest::newRow("cut inside its header") << silence(1.0).left(30) << QString();
    QTest::newRow("no samples") << silence(0.0) << QString();
    // 4000 samples at 4000 a second make a full second of audio, so only the rate can be the cause
    // of the refusal.
    QTest::newRow("a rate below 8 kHz") << wavFile(std::vector<float>(4000), 4000) << QString();
}

void TestRecording::refused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);

    // The row's name is part of the file name, so the row without a file cannot find one left by
    // an earlier row.
    const QString path = m_dir.filePath(QStringLiteral("refused-%1").arg(QTest::currentDataTag()));
    if (!content.isNull())
        QVERIFY(writeFile(path, content));
    // The scripted text would come out at the very start, so a file accepted by mistake would end
    // in finished and show up below.
    RecordingDecoder decoder(scripted({{0.0, "X"}}));
    QSignalSpy finished(&decoder, &RecordingDecoder::finished);
    QSignalSpy failed(&decoder, &RecordingDecoder::failed);
    decoder.start(path);
    // wait() counts only signals sent while it waits, so the failure has to arrive through the
    // event loop and not inside start().
    QVERIFY(failed.wait(5000));
    const QString message = failed.at(0).at(0).toString();
    const QString prefix = path + QStringLiteral(" is not a readable recording: ");
    // The size check demands some reason after the prefix, even in rows that leave its wording
    // open.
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
    // At this speed a dot lasts 1.2 / 12 = 0.1 s. A word gap of 7 dots takes 0.7 s, and a zero,
    // five dashes with their gaps, 19 dots or 1.9 s.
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
    // The frame is sent twice, so the test also shows that the line ends between the two and that
    // the second starts cleanly.
    cw::CwGenerator generator(signal, {frame, frame});
    const QString path = m_dir.filePath(QStringLiteral("frames-%1.wav").arg(wpm));
    std::string error;
    QVERIFY2(generator.writeWav(path.toStdString(), error), error.c_str());

    // Without a script the decoder works on the generated sound itself, which is why the wait
    // below is so much longer.
    RecordingDecoder decoder;
    QSignalSpy finished(&decoder, &RecordingDecoder::finished);
    decoder.start(path);
    QVERIFY(finished.wait(60000));
    const QString line = QString::fromStdString(frame);
    const WindowText text = windowText(finished.at(0).at(0).toString());
    QCOMPARE(text.lines, QStringList({line, line}));
    QCOMPARE(text.timeLines.size(), 2);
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
    // Waiting for the first percent makes sure the cancel lands in the middle of decoding and not
    // before the thread has begun.
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(0).toInt() >= 1, 5000);
    decoder.cancel(); // heard at once; the decoding thread stops on its own
    // No event loop runs between the call and this check, so cancelled must be sent from inside
    // cancel().
    QCOMPARE(cancelled.count(), 1);
    QVERIFY(!decoder.isRunning());
    // Gives reports the thread had already queued time to arrive. None of them may turn into
    // finished or a second cancelled.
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
    // The first progress report proves that the thread is at work before its owner is destroyed.
    QVERIFY(progress.wait(5000));
    QElapsedTimer clock;
    clock.start();
    decoder.reset();
    // The limit is far below the time the slowed decoder needs for ten minutes of audio, so the
    // destructor cannot be waiting for the recording's end.
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
    QTest::qWait(50); // its queued reports are dropped with it
}

void TestRecording::linesCutAndTimed_data()
{
    QTest::addColumn<std::vector<Cue>>("script"); // a stand-in decoder's text and its end times
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QList<double>>("ends");

    const std::string frame = fx::numberedFrame(4);
    // The line end arrives at 2.4 s, 1.5 s after the last character, yet the line keeps the time
    // 0.9. K has no line end and comes out through finish().
    QTest::newRow("a pause's line end: at the line's last character")
        << std::vector<Cue>{{0.5, "CQ"}, {0.9, " DE"}, {2.4, "\n"}, {2.6, "K"}}
        << QStringList{"CQ DE", "K"} << QList<double>{0.9, 2.6};
    // The frame is split after 59 characters and no line end follows. The line takes the time of
    // the cue that completes it, 1.5 s, not of the one that began it.
    QTest::newRow("a whole frame at once, at its last character")
        << std::vector<Cue>{{1.0, frame.substr(0, 59)}, {1.5, frame.substr(59)}, {2.0, "CAS2T"}}
        << QStringList{QString::fromStdString(frame), "CAS2T"} << QList<double>{1.5, 2.0};
    // (A few characters before a frame would be a preamble, no line: this is a message.)
    QTest::newRow("text before a marker: at its own last character")
        << std::vector<Cue>{{0.5, "VVV DE QX9QX"}, {1.0, " CAS"}, {1.5, "2T"}, {2.0, " FTFT"}}
        << QStringList{"VVV DE QX9QX", "CAS2T FTFT"} << QList<double>{0.5, 2.0};
}

void TestRecording::linesCutAndTimed()
{
    QFETCH(std::vector<Cue>, script);
    QFETCH(QStringList, lines);
    QFETCH(QList<double>, ends);

    AudioLines chain(kRate, scripted(script));
    std::vector<TimedLine> out;
    // Thirty blocks of 800 samples make 3.0 s, which reaches past the last cue at 2.6 s in each
    // row.
    const std::vector<float> block(kRate / 10);
    for (int i = 0; i < 30; ++i)
        chain.process(block, out);
    // Brings out text that has no line end yet. Lines are added to the same vector as before, so
    // their order is kept.
    chain.finish(out);
    QStringList texts;
    QList<double> times;
    for (const TimedLine &line : out) {
        texts.push_back(QString::fromStdString(line.text));
        times.push_back(line.endS);
    }
    QCOMPARE(texts, lines);
    QCOMPARE(times, ends);
    QCOMPARE(chain.seconds(), 3.0);
}

void TestRecording::windowAndCommandAgree_data()
{
    QTest::addColumn<double>("pauseS");
    QTest::addColumn<double>("snrDb"); // 99: no noise
    // Frames closer than the decoder's pause still end their lines at once.
    QTest::newRow("0.8 s apart") << 0.8 << 99.0;
    QTest::newRow("1.4 s apart") << 1.4 << 99.0;
    QTest::newRow("5 s apart, in noise") << 5.0 << 0.0;
}

void TestRecording::windowAndCommandAgree()
{
    QFETCH(double, pauseS);
    QFETCH(double, snrDb);
    cw::CwSignal signal;
    signal.sampleRate = kRate;
    signal.pauseS = pauseS;
    // The value 99 in the table switches the noise off here and is then of no further use as a
    // level.
    signal.noise = snrDb < 99.0;
    signal.snrDb = snrDb;
    // Each frame has its own number, so a lost, doubled or swapped one shows in the comparison.
    const std::vector<std::string> sent
        = {fx::numberedFrame(1), fx::numberedFrame(2), fx::numberedFrame(3)};
    cw::CwGenerator generator(signal, sent);
    const QString path = m_dir.filePath(QStringLiteral("apart-%1.wav").arg(pauseS));
    std::string error;
    QVERIFY2(generator.writeWav(path.toStdString(), error), error.c_str());
    QStringList frames;
    for (const std::string &line : sent)
        frames.push_back(QString::fromStdString(line));

    RecordingDecoder window;
    QSignalSpy finished(&window, &RecordingDecoder::finished);
    window.start(path);
    QVERIFY(finished.wait(60000));
    const WindowText text = windowText(finished.at(0).at(0).toString());
    QCOMPARE(text.lines, frames);
    QCOMPARE(commandLines(path), frames);
    // The same offset for each frame: the window's time line, vostrel-decode's column.
    QStringList offsets;
    // The first row holds the column names and is skipped. Field 4, counted from 0, is the offset:
    // 12.3 there becomes "# +12.3 s recording".
    for (const QString &row : commandLines(path, "csv").mid(1))
        offsets << "# +" + row.section(QLatin1Char(','), 4, 4) + " s recording";
    QCOMPARE(text.timeLines, offsets);

    // keyingEnds needs silence between the frames, and noise would leave none.
    if (signal.noise)
        return;
    // Each line's time: where its last character ends in the audio.
    cw::CwGenerator again(signal, sent);
    std::vector<float> audio(static_cast<std::size_t>(again.totalSamples()));
    // The buffer is made for the announced total and then cut to what render() really filled, so
    // no unfilled tail is decoded.
    audio.resize(again.render(audio));
    // The gap must be longer than a word gap within a frame and shorter than the pause between
    // frames. Half the pause, 0.4 s for 0.8 s, is meant to lie between the two.
    const QList<double> ends = keyingEnds(audio, pauseS / 2);
    QCOMPARE(ends.size(), frames.size());
    AudioLines chain(kRate);
    std::vector<TimedLine> lines;
    // All the audio goes in as one block, so the times cannot depend on when a block arrived.
    chain.process(audio, lines);
    chain.finish(lines);
    QCOMPARE(lines.size(), sent.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        QVERIFY2(std::abs(lines[i].endS - ends[static_cast<qsizetype>(i)]) <= 0.1,
                 QByteArray::number(lines[i].endS) + " for " + QByteArray::number(ends[i]));
}

// Runs without a display but with an event loop, which the queued signals and the waits need. The
// include below supplies the code for Q_OBJECT in a .cpp file.
QTEST_GUILESS_MAIN(TestRecording)
#include "tst_recording.moc"
