// File > Open recording… in the main window: the decoded text replaces the
// paste box's as a paste would; cancel and unreadable files leave the window
// as it was, with a message in the status line.

#include "audiosupport.h"
#include "chartcontrol.h"
#include "filesupport.h"
#include "form1.h"
#include "framefixtures.h"
#include "framescrollbar.h"
#include "pastebox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace vostrel::audiosupport;
using vostrel::filesupport::writeFile;
namespace fx = vostrel::fixtures;

namespace {

// Samples per second of the generated recordings. A length in seconds times this gives the sample
// count, so kRate * 2 is 16000 samples, or two seconds.
constexpr int kRate = 8000;

QString frame(int i)
{
    return QString::fromStdString(fx::numberedFrame(i));
}

// Looks the dialog up by object name on each call and gives null when there is none. The tests
// read null as "the opening has ended", so a pointer from an earlier call must not be kept in
// place of a new lookup.
QProgressDialog *progressDialog(const Form1 &form)
{
    return form.findChild<QProgressDialog *>(QStringLiteral("RecordingProgress"));
}

// A decoder that hangs in its first block until released, as a read from a
// stalled disk would: the window must neither wait for it nor hang with it.
struct Stall
{
    // Guards both flags, which the decoding side and the test thread share.
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;

    // The wait gives up the mutex while it blocks, so hasEntered() and release() can still lock it
    // from the test thread. The predicate covers spurious wakeups and a release that came first:
    // with released already true, the wait returns at once.
    void enter()
    {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
    }
    // Made for polling by QTRY_VERIFY, which keeps the event loop running between tries. A
    // blocking wait in the test thread would freeze the window under test.
    bool hasEntered()
    {
        const std::lock_guard lock(mutex);
        return entered;
    }
    // The flag is never cleared, so any block processed after the release passes through without
    // stopping.
    void release()
    {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

// Shares ownership of the Stall, because a decoder may still be blocked in it after the window has
// gone. A plain reference could then dangle.
class StalledDecoder final : public vostrel::AudioDecoder
{
public:
    explicit StalledDecoder(std::shared_ptr<Stall> stall) : m_stall(std::move(stall)) {}
    void process(std::span<const float>) override { m_stall->enter(); }
    void finish() override {}
    vostrel::cw::DecoderStatus status() const override { return {}; }

private:
    std::shared_ptr<Stall> m_stall;
};

// The lambda keeps its own copy of the pointer, so all decoders it makes block on the same Stall.
// It ignores the text sink, so a stalled decoding never delivers text, even once released.
vostrel::AudioDecoderFactory stalled(std::shared_ptr<Stall> stall)
{
    return [stall](double, vostrel::AudioDecoder::TextSink) {
        return std::make_unique<StalledDecoder>(stall);
    };
}

// Fails the whole test program if a step that must return at once hangs instead.
class Watchdog
{
public:
    // wait_for returns the predicate's value, so it is false only when a minute passes with m_over
    // still unset. The check needs a thread of its own, since a test thread that hangs cannot
    // report anything; qFatal then ends the whole process.
    explicit Watchdog(const char *what)
        : m_thread([this, what] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, std::chrono::minutes(1), [this] { return m_over; }))
                qFatal("hangs: %s", what);
        })
    {
    }
    // Sets the flag under the lock, so the change cannot slip in between the thread's check of it
    // and its going to sleep, which would lose the wakeup. The join is required: destroying a
    // joinable std::thread terminates the program.
    ~Watchdog()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_over = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_over = false;
    // Declared last on purpose. Members are initialised in order of declaration, and the thread
    // uses the mutex, the condition and the flag as soon as it starts.
    std::thread m_thread;
};

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so every case
// starts with a new window holding two frames. A test installs its decoder factory before open(),
// as the opening uses the one set at that time.
class TestForm1Recording : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void menuItem();
    void replacesThePasteBoxAsAPaste();
    void framesKeepTheirTimes_data();
    void framesKeepTheirTimes();
    void leavesTheWindowAsItWas_data();
    void leavesTheWindowAsItWas();
    void cancelWhileDecoding();
    void closingWhileDecoding();
    void cancelAStalledDecoding();
    void exitWithAStalledDecoding();

private:
    // Opens path through the menu, the file dialog answered by the test.
    void open(const QString &path);

    // One folder for the whole run, so files from earlier tests and rows are still there. It is
    // declared before m_form and therefore outlives the window.
    QTemporaryDir m_dir;
    std::unique_ptr<Form1> m_form;
};

void TestForm1Recording::init()
{
    m_form = std::make_unique<Form1>(m_dir.path());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // Something the user pasted before, the second frame shown.
    m_form->Text3->setPlainText(frame(1) + "\n" + frame(2) + "\nnote");
    // With two frames pasted and the second shown, the position reads "#2 / 2". Later tests
    // compare against exactly this state.
    m_form->HScroll1->setValue16(2);
}

// Runs after failed tests too. Resetting an empty pointer does nothing, so tests that destroy the
// window themselves need no special case.
void TestForm1Recording::cleanup()
{
    m_form.reset();
}

void TestForm1Recording::open(const QString &path)
{
    // Stands in for the modal file dialog, which would otherwise block the test waiting for a
    // user.
    m_form->setRecordingDialog([path](QWidget *, const QString &) { return path; });
    m_form->MnuFileOpenRecording->trigger();
}

void TestForm1Recording::menuItem()
{
    auto *file = m_form->menuBar()->findChild<QMenu *>(QStringLiteral("MnuFile"));
    QVERIFY(file);
    const QList<QAction *> items = file->actions();
    // Open…, Open recording…, Open station log…, then Exit.
    QCOMPARE(items, (QList<QAction *>{m_form->MnuFileOpen, m_form->MnuFileOpenRecording,
                                      m_form->MnuFileOpenStationLog, m_form->MnuFileExit}));
    QCOMPARE(m_form->MnuFileOpenRecording->text(), QStringLiteral("Open recording…"));
    QCOMPARE(m_form->MnuFileExit->text(), QStringLiteral("Exit"));
}

void TestForm1Recording::replacesThePasteBoxAsAPaste()
{
    const QString path = m_dir.filePath(QStringLiteral("pass.wav"));
    // Two seconds of silence are enough, since the text comes from the script and not from the
    // sound. The length only has to reach past the cue at 0.5 s.
    QVERIFY(writeFile(path, wavFile(std::vector<float>(kRate * 2), kRate)));
    const std::string decoded
        = "CQ\n" + fx::numberedFrame(7) + "\n" + fx::numberedFrame(8) + "\n" + fx::numberedFrame(9);
    // All four lines come from a single cue, so each of them must get the same offset, +0.5 s.
    m_form->setAudioDecoderFactory(scripted({{0.5, decoded}}));
    QByteArray box; // each line after its time line
    for (const std::string &line :
         {std::string("CQ"), fx::numberedFrame(7), fx::numberedFrame(8), fx::numberedFrame(9)})
        box += "# +0.5 s recording\r\n" + QByteArray::fromStdString(line) + "\r\n";
    // Drops the last CR LF, as the box's text ends with the last frame and not with a line break.
    box.chop(2);
    const QString before = m_form->Text3->toPlainText();
    m_form->Label2->setText(QStringLiteral("Opening x.wav was cancelled")); // an earlier attempt
    QSignalSpy changes(m_form->Text3, &QPlainTextEdit::textChanged);

    open(path);
    // Checked with no wait in between: the dialog must exist by the time the menu action returns.
    QVERIFY(progressDialog(*m_form));
    QTRY_VERIFY_WITH_TIMEOUT(!progressDialog(*m_form), 5000);

    QCOMPARE(m_form->Text3->textCrLf(), box);
    QCOMPARE(changes.count(), 1);                // the processing ran once
    QCOMPARE(m_form->Label2->text(), QString()); // the earlier message no longer holds
    // The position stays, as with any paste.
    QCOMPARE(m_form->Text4->text(), QStringLiteral("#2 / 3"));
    // Position 2 among frames 7, 8 and 9 is frame 8.
    QCOMPARE(m_form->Text1->text(), frame(8));
    // As after a paste: the cursor after the text, and one step undoes it all.
    QCOMPARE(m_form->Text3->textCursor().position(), m_form->Text3->toPlainText().size());
    m_form->Text3->undo();
    QCOMPARE(m_form->Text3->toPlainText(), before);
}

void TestForm1Recording::framesKeepTheirTimes_data()
{
    QTest::addColumn<QString>("name"); // under the test's folder
    QTest::addColumn<QString>("timeLine");
    QTest::addColumn<QString>("when"); // as the tip and the readout say it

    const QString offsetOnly = QStringLiteral("# +3.6 s recording");
    const QString intoIt = QStringLiteral("3.6 s into the recording \u00B7 recording");
    QTest::newRow("no time in the name") << "pass.wav" << offsetOnly << intoIt;
    // The start in the name plus the offset gives the time: 12:34:56 + 3.6 s = 12:34:59.6. The
    // time line keeps the tenths, while the tip and the readout cut them off and show 12:34:59,
    // not 12:35:00.
    QTest::newRow("SDR#: a UTC time in the name")
        << "SDRSharp_20161103_123456Z_145800000Hz_AF.wav"
        << "# 2016-11-03T12:34:59.6Z +3.6 s recording"
        << QStringLiteral("2016-11-03 12:34:59 UTC \u00B7 recording");
    QTest::newRow("SatNOGS: a UTC time in the name")
        << "satnogs_1234_2016-11-03T12-34-56.ogg"
        << "# 2016-11-03T12:34:59.6Z +3.6 s recording"
        << QStringLiteral("2016-11-03 12:34:59 UTC \u00B7 recording");
    // The name has a date and a time but no Z, so no UTC time can be derived and only the offset
    // is shown.
    QTest::newRow("a local time in the name")
        << "HDSDR_20161103_123456_145800000Hz_AF.wav" << offsetOnly << intoIt;
    QTest::newRow("a UTC time in the folder's name only")
        << "20161103T123456Z/pass.wav" << offsetOnly << intoIt;
}

// A frame from a recording has what vostrel-decode gives it: the offset of
// its end, and its UTC time when the file's name tells the start.
void TestForm1Recording::framesKeepTheirTimes()
{
    QFETCH(QString, name);
    QFETCH(QString, timeLine);
    QFETCH(QString, when);

    const QString path = m_dir.filePath(name);
    // Needed for the row whose name contains a folder; for the others the folder exists already
    // and mkpath still succeeds.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    // Four seconds, so that the cue at 3.6 s lies within the recording.
    QVERIFY(writeFile(path, wavFile(std::vector<float>(kRate * 4), kRate)));
    m_form->setAudioDecoderFactory(scripted({{3.6, fx::numberedFrame(7)}}));

    open(path);
    // The window starts with two frames, so a count of 1 shows that the recording's text has taken
    // their place.
    QTRY_COMPARE_WITH_TIMEOUT(m_form->module().store->FrameCount(), 1, 5000);
    QCOMPARE(m_form->Text3->toPlainText(), timeLine + "\n" + frame(7));
    QCOMPARE(m_form->Text3->marginTip(1),
             QStringLiteral("Frame 1 \u00B7 %1: click to show it").arg(when));
    ChartControl *chart = m_form->MSChart1;
    chart->flush();
    QTest::mouseMove(chart->viewport(), QPoint(1, 1)); // where an earlier row left it is no move
    QTest::mouseMove(chart->viewport(), chart->pointPosition(1));
    QTRY_VERIFY2(chart->readoutText().endsWith(" \u00B7 " + when),
                 qPrintable(chart->readoutText()));
}

void TestForm1Recording::leavesTheWindowAsItWas_data()
{
    QTest::addColumn<QByteArray>("content"); // no file when null, a pipe for "|"
    QTest::addColumn<std::vector<Cue>>("script");
    QTest::addColumn<QString>("message"); // %1: the path

    QByteArray noise(2048, '\0');
    // A fixed formula instead of a random generator, so a failure can be repeated. The bytes start
    // 7, 138, 13; as 131 is odd, each byte value turns up once in every 256.
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 131 + 7) % 256);
    // The rows with unusable files still get a decoder with something to say, so an unchanged
    // window there means the file was refused, not that nothing was heard.
    const std::vector<Cue> heard{{0.1, "CQ"}};
    QTest::newRow("random bytes")
        << noise << heard
        << QStringLiteral("%1 is not a readable recording: it is not audio (WAV, FLAC or OGG)");
    QTest::newRow("empty file") << QByteArray("") << heard
                                << QStringLiteral("%1 is not a readable recording: it is empty");
    QTest::newRow("no such file") << QByteArray() << heard
                                  << QStringLiteral(
                                         "%1 is not a readable recording: it cannot be opened");
    // On POSIX systems a plain open of a pipe for reading blocks until a writer appears, so this
    // row would hang if the pipe were opened that way before being recognised.
    QTest::newRow("a pipe, no writer")
        << QByteArray("|") << heard
        << QStringLiteral("%1 is not a readable recording: it is a pipe or a device, not a file");
    QTest::newRow("a folder") << QByteArray("/") << heard
                              << QStringLiteral("%1 is not a readable recording: it is a folder");
    QTest::newRow("nothing heard")
        << wavFile(std::vector<float>(kRate), kRate) << std::vector<Cue>{}
        << QStringLiteral("No Morse code was heard in %1");
}

void TestForm1Recording::leavesTheWindowAsItWas()
{
    QFETCH(QByteArray, content);
    QFETCH(std::vector<Cue>, script);
    QFETCH(QString, message);

    // Named after the row because the folder is shared: mkfifo and mkdir fail if the path already
    // exists.
    const QString path = m_dir.filePath(QStringLiteral("file-%1").arg(QTest::currentDataTag()));
    // The two markers are tested first, or they would be written out as file content. A null array
    // matches no branch, so nothing is created and the path stays missing.
    if (content == "|")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (content == "/")
        QVERIFY(QDir(m_dir.path()).mkdir(QFileInfo(path).fileName()));
    else if (!content.isNull())
        QVERIFY(writeFile(path, content));
    m_form->setAudioDecoderFactory(scripted(script));
    const QString before = m_form->Text3->toPlainText();
    QSignalSpy changes(m_form->Text3, &QPlainTextEdit::textChanged);

    open(path);
    QTRY_COMPARE_WITH_TIMEOUT(m_form->Label2->text(), message.arg(path), 5000);
    QTRY_VERIFY(!progressDialog(*m_form));
    QCOMPARE(m_form->Text3->toPlainText(), before);
    // Stricter than comparing the text: setting the same text again would also count as a change.
    QCOMPARE(changes.count(), 0);
    QCOMPARE(m_form->Text4->text(), QStringLiteral("#2 / 2"));
    QCOMPARE(m_form->Text1->text(), frame(2));
}

void TestForm1Recording::cancelWhileDecoding()
{
    const QString path = m_dir.filePath(QStringLiteral("long.wav"));
    // Ten minutes, 4,800,000 samples, so that the decoding is still under way when Cancel is
    // clicked.
    QVERIFY(writeFile(path, wavFile(std::vector<float>(kRate * 600), kRate)));
    m_form->setAudioDecoderFactory(scripted({{1.0, fx::numberedFrame(5) + "\n"}},
                                            std::make_shared<Heard>(),
                                            std::chrono::milliseconds(5)));
    const QString before = m_form->Text3->toPlainText();

    open(path);
    // A QPointer turns null when the dialog is deleted, so the condition below tests it before
    // each use.
    const QPointer<QProgressDialog> progress = progressDialog(*m_form);
    QTRY_VERIFY_WITH_TIMEOUT(progress && progress->isVisible() && progress->value() >= 1, 5000);
    // The window keeps answering while the recording is decoded.
    QVERIFY(m_form->Text3->isEnabled());
    auto *cancel = progress->findChild<QPushButton *>();
    QVERIFY(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(m_form->Label2->text(),
                              QStringLiteral("Opening %1 was cancelled").arg(path), 2000);
    QTRY_VERIFY(!progressDialog(*m_form));
    QCOMPARE(m_form->Text3->toPlainText(), before);
    QCOMPARE(m_form->Text4->text(), QStringLiteral("#2 / 2"));
}

void TestForm1Recording::closingWhileDecoding()
{
    const QString path = m_dir.filePath(QStringLiteral("long.wav"));
    QVERIFY(writeFile(path, wavFile(std::vector<float>(kRate * 600), kRate)));
    m_form->setAudioDecoderFactory(
        scripted({}, std::make_shared<Heard>(), std::chrono::milliseconds(5)));
    open(path);
    // Looks the dialog up again on every try and checks for null first, as it may not be there.
    QTRY_VERIFY_WITH_TIMEOUT(progressDialog(*m_form) && progressDialog(*m_form)->value() >= 1,
                             5000);
    m_form->close();
    m_form.reset(); // the decoding ends with the window
}

// A decoding that hangs: Cancel gives the window back at once and says so.
void TestForm1Recording::cancelAStalledDecoding()
{
    const QString path = m_dir.filePath(QStringLiteral("stalls.wav"));
    QVERIFY(writeFile(path, wavFile(std::vector<float>(kRate), kRate)));
    const auto stall = std::make_shared<Stall>();
    m_form->setAudioDecoderFactory(stalled(stall));
    const QString before = m_form->Text3->toPlainText();

    open(path);
    // Cancelling before the decoder is inside its block would test an ordinary cancel, not a
    // stalled one.
    QTRY_VERIFY_WITH_TIMEOUT(stall->hasEntered(), 5000);
    {
        const Watchdog watchdog("cancelling a stalled decoding");
        auto *cancel = progressDialog(*m_form)->findChild<QPushButton *>();
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        // Compared without retrying, so the message must be set by the click itself, while the
        // decoder is still blocked.
        QCOMPARE(m_form->Label2->text(), QStringLiteral("Opening %1 was cancelled").arg(path));
        QTRY_VERIFY(!progressDialog(*m_form));
        QCOMPARE(m_form->Text3->toPlainText(), before);

        // Another recording opens meanwhile.
        m_form->setAudioDecoderFactory(scripted({{0.5, fx::numberedFrame(7)}}));
        // The first decoder is still stuck here, so this opening succeeds only if it does not
        // queue behind the earlier one.
        open(path);
        QTRY_COMPARE_WITH_TIMEOUT(m_form->Text1->text(), frame(7), 5000);
    }
    stall->release(); // the stalled work ends unheard
}

// File > Exit while a decoding hangs: the window goes without waiting for it.
void TestForm1Recording::exitWithAStalledDecoding()
{
    const QString path = m_dir.filePath(QStringLiteral("stalls.wav"));
    QVERIFY(writeFile(path, wavFile(std::vector<float>(kRate), kRate)));
    const auto stall = std::make_shared<Stall>();
    m_form->setAudioDecoderFactory(stalled(stall));
    open(path);
    QTRY_VERIFY_WITH_TIMEOUT(stall->hasEntered(), 5000);
    {
        const Watchdog watchdog("leaving with a stalled decoding");
        m_form->MnuFileExit->trigger();
        QVERIFY(!m_form->isVisible());
        // Destroyed inside the watchdog's scope, so the time limit covers the window's destructor
        // as well as the exit action.
        m_form.reset();
    }
    // Comes after the window is gone, so the blocked decoder finishes without it. The Stall it
    // wakes in is still alive through the shared pointers.
    stall->release();
}

QTEST_MAIN(TestForm1Recording)
#include "tst_form1recording.moc"
