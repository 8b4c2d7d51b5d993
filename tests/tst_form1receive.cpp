// The main window while receiving: the Receive menu, the state display, and
// received lines appended to the paste box.

#include "chartcontrol.h"
#include "fakelinesource.h"
#include "filesupport.h"
#include "fldigisource.h"
#include "fldigistandin.h"
#include "form1.h"
#include "framefixtures.h"
#include "framescrollbar.h"
#include "lineassembler.h"
#include "linetime.h"
#include "optionbutton.h"
#include "pastebox.h"
#include "reportfile.h"
#include "stationlog.h"

#include <QDateTime>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace fx = vostrel::fixtures;

Q_DECLARE_METATYPE(vostrel::LineTime)
using vostrel::fixtures::FakeLineSource;

namespace {

// The background of the value box that belongs to the charted channel.
const QColor kYellow(255, 255, 192);

// The fake source's clock and the time line each of its lines follows.
constexpr std::int64_t kReceivedAt = 1748779200000; // 2025-06-01T12:00:00.0Z
// Has to stay in step with kReceivedAt: those milliseconds since 1970, written in UTC to the tenth
// of a second, followed by the source's name.
const QString kTimeLine = QStringLiteral("# 2025-06-01T12:00:00.0Z fake");

QString frame(int i)
{
    return QString::fromStdString(fx::numberedFrame(i));
}

// Both ends are included, so frames(1, 5) gives five lines. There is no line break after the last,
// which leaves it to the append to add one.
QString frames(int from, int to)
{
    QStringList lines;
    for (int i = from; i <= to; ++i)
        lines << frame(i);
    return lines.join(QLatin1Char('\n'));
}

// The box's text when each line follows the fake source's time line.
QString timed(const QStringList &lines)
{
    // Two lines a and b become four: time line, a, time line, b, again without a line break at the
    // end.
    QStringList box;
    for (const QString &line : lines)
        box << kTimeLine << line;
    return box.join(QLatin1Char('\n'));
}

// The caller passes the pointer on to receiveFrom and does not delete it; oneSourceAtATime shows a
// replaced source being deleted. The fixed clock is set before anything is sent, because lines are
// stamped with it.
FakeLineSource *fakeSource()
{
    auto *source = new FakeLineSource;
    source->setUtcClock([] { return kReceivedAt; });
    return source;
}

QColor baseOf(const QWidget *w)
{
    return w->palette().color(QPalette::Base);
}

} // namespace

// init and cleanup run around each test and each data row, so m_form is new every time. A test may
// put another window in its place, as fldigiFromTheMenu does, and cleanup then deletes that one.
class TestForm1Receive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void receiveMenu();
    void appendKeepsCursorAndView_data();
    void appendKeepsCursorAndView();
    void appendKeepsChannelAndFollows_data();
    void appendKeepsChannelAndFollows();
    void typingAfterAppendsChartsBusCurrent();
    void appendIsItsOwnUndoStep();
    void burstIsOneEdit_data();
    void burstIsOneEdit();
    void storeFillsDuringReception();
    void oneSourceAtATime();
    void failingSourceStops();
    void noAudioInput();
    void stateDisplayMovesNothing();
    void stateDisplayShowsItsText_data();
    void stateDisplayShowsItsText();
    void fldigiFromTheMenu();
    void closingWhileReceiving();
    void receivedLinesGoToTheStationLog();
    void stationLogFaultsAreSaidUntilMended();
    void openStationLogShowsTimes();
    void receivedFramesShowTheirTimes_data();
    void receivedFramesShowTheirTimes();

private:
    QTemporaryDir m_data; // XDG_DATA_HOME: the tests' station logs go here
    // On the heap because each row needs a folder of its own, whereas m_data lasts for the whole
    // run.
    QTemporaryDir *m_dir = nullptr;
    Form1 *m_form = nullptr;
};

// Runs once, before the first init. The log folder is looked up below XDG_DATA_HOME, so setting it
// here keeps the tests' lines out of the user's own data folder.
void TestForm1Receive::initTestCase()
{
    QVERIFY(m_data.isValid());
    qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
}

void TestForm1Receive::init()
{
    m_dir = new QTemporaryDir;
    m_form = new Form1(m_dir->path());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
}

// The window goes before its folder, so that the folder is there for as long as the window may use
// it.
void TestForm1Receive::cleanup()
{
    delete m_form;
    delete m_dir;
}

void TestForm1Receive::receiveMenu()
{
    QStringList menus;
    for (QAction *a : m_form->menuBar()->actions())
        menus << a->text();
    QCOMPARE(menus, QStringList({"File", "TLMFile", "Receive", "Info"}));
    // Found by its place in the bar, which the comparison just above has confirmed: index 2 is
    // Receive.
    QMenu *receive = m_form->menuBar()->actions().at(2)->menu();
    QVERIFY(receive);
    QCOMPARE(receive->actions(), QList<QAction *>({m_form->MnuListen, m_form->MnuFldigi}));
    QCOMPARE(m_form->MnuListen->text(), QStringLiteral("Listen to sound card"));
    QCOMPARE(m_form->MnuFldigi->text(), QStringLiteral("Take text from fldigi"));
    for (QAction *item : receive->actions()) {
        QVERIFY(item->isCheckable());
        QVERIFY(!item->isChecked());
    }
    QVERIFY(!m_form->LabelReceive->isVisible());
    QCOMPARE(m_form->lineSource(), nullptr);
}

// The new line goes in at the end of the text, so the rows that matter most have the cursor, the
// anchor or the view there. A line break is expected between old and new text unless the box is
// empty or already ends with one.
void TestForm1Receive::appendKeepsCursorAndView_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("anchor");   // -1: the end of the text
    QTest::addColumn<int>("position"); // -1: the end of the text
    QTest::addColumn<bool>("scrollToTop");
    QTest::addColumn<QString>("expected");

    const QString line = QStringLiteral("VVV DE QX9QX");
    QTest::newRow("empty box") << QString() << 0 << 0 << false << line;
    QTest::newRow("cursor at the end") << "abc" << -1 << -1 << false << "abc\n" + line;
    QTest::newRow("cursor in the middle") << "abc\ndef" << 5 << 5 << false << "abc\ndef\n" + line;
    // The selection runs from 2 to 7, the very place where the line is inserted. A Qt cursor
    // standing there moves along with the inserted text, which would make the selection grow.
    QTest::newRow("selection up to the end")
        << "abc\ndef" << 2 << -1 << false << "abc\ndef\n" + line;
    // The same the other way round: here the anchor is at 7 and the cursor at 1, so it is the
    // anchor that must be kept from moving.
    QTest::newRow("selection backwards from the end")
        << "abc\ndef" << -1 << 1 << false << "abc\ndef\n" + line;
    QTest::newRow("box ends with a line break") << "abc\n" << -1 << -1 << false << "abc\n" + line;
    // Shift+Enter puts in U+2028, a line separator within the paragraph. It counts as a line
    // break, so no second one is expected.
    QTest::newRow("box ends with Shift+Enter")
        << QStringLiteral("abc\u2028") << -1 << -1 << false << QStringLiteral("abc\u2028") + line;
    QTest::newRow("long box scrolled to the top")
        << frames(1, 60) << 0 << 0 << true << frames(1, 60) + "\n" + line;
    QTest::newRow("cursor at the end, view at the top")
        << frames(1, 60) << -1 << -1 << true << frames(1, 60) + "\n" + line;
    QTest::newRow("long box, view at the bottom")
        << frames(1, 60) << -1 << -1 << false << frames(1, 60) + "\n" + line;
}

// Sets cursor and view as the row says, appends one line, and expects the text to be the one thing
// that changed. The view stays put even when it was at the bottom.
void TestForm1Receive::appendKeepsCursorAndView()
{
    QFETCH(QString, box);
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(bool, scrollToTop);
    QFETCH(QString, expected);

    PasteBox *text = m_form->Text3;
    text->setPlainText(box);
    // characterCount includes the paragraph separator that closes the document. For "abc" it is 4,
    // while the last cursor position is 3.
    const int end = text->document()->characterCount() - 1;
    QTextCursor c(text->document());
    c.setPosition(anchor < 0 ? end : anchor);
    c.setPosition(position < 0 ? end : position, QTextCursor::KeepAnchor);
    text->setTextCursor(c);
    // Comes after setTextCursor, which may scroll to bring the cursor into view and would undo
    // this.
    if (scrollToTop)
        text->verticalScrollBar()->setValue(0);
    // Kept as plain numbers because c is attached to the document, and an insertion at its place
    // would move it.
    const int userAnchor = c.anchor();
    const int userPosition = c.position();
    const int down = text->verticalScrollBar()->value();
    const int across = text->horizontalScrollBar()->value();

    m_form->AppendReceivedLine(QStringLiteral("VVV DE QX9QX"));

    // toPlainText would turn U+2028 into a line feed and hide the difference the Shift+Enter row
    // is about. The raw text keeps it, and just the paragraph breaks are replaced.
    QCOMPARE(text->document()->toRawText().replace(QChar::ParagraphSeparator, '\n'), expected);
    QCOMPARE(text->textCursor().anchor(), userAnchor);
    QCOMPARE(text->textCursor().position(), userPosition);
    QCOMPARE(text->verticalScrollBar()->value(), down);
    QCOMPARE(text->horizontalScrollBar()->value(), across);
}

// The box holds five frames at first. A bar on frame 5, the last, is expected to move on to 6,
// while a bar on frame 2 stays there. Without a click the charted channel is 8, the bus current.
void TestForm1Receive::appendKeepsChannelAndFollows_data()
{
    QTest::addColumn<int>("channel"); // the user's click, 0 for none
    QTest::addColumn<int>("standOn"); // frame the bar stands on before the append
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("chartedChannel");
    QTest::addColumn<int>("position");

    QTest::newRow("no click: bus current, follows") << 0 << 5 << frame(6) << 8 << 6;
    QTest::newRow("battery voltage stays charted, follows") << 3 << 5 << frame(6) << 3 << 6;
    QTest::newRow("earlier frame: stays") << 10 << 2 << frame(6) << 10 << 2;
    // This text adds a line but no frame: the count stays at 5, and so does the bar, although it
    // stood on the last frame.
    QTest::newRow("a line that is no frame") << 3 << 5 << "EEE TTT" << 3 << 5;
    QTest::newRow("a line that is no frame, earlier frame") << 3 << 1 << "EEE" << 3 << 1;
}

void TestForm1Receive::appendKeepsChannelAndFollows()
{
    QFETCH(int, channel);
    QFETCH(int, standOn);
    QFETCH(QString, line);
    QFETCH(int, chartedChannel);
    QFETCH(int, position);

    Form1 &f = *m_form;
    f.Text3->setPlainText(frames(1, 5));
    if (channel > 0)
        QTest::mouseClick(f.Option1[channel], Qt::LeftButton);
    f.HScroll1->setValue16(static_cast<std::int16_t>(standOn));

    f.AppendReceivedLine(line);

    // Six after a frame, five after other text. The bar's upper end, the "#6 / 6" text and the
    // chart's rows must agree with it.
    const int count = f.module().store->FrameCount();
    QCOMPARE(f.HScroll1->Max(), count);
    QCOMPARE(f.HScroll1->Value(), position);
    QCOMPARE(f.Text1->text(), frame(position));
    QCOMPARE(f.Text4->text(), QStringLiteral("#%1 / %2").arg(position).arg(count));
    QCOMPARE(f.Frame3->title(), f.Option1[chartedChannel]->text());
    QCOMPARE(baseOf(f.Text2[chartedChannel]), kYellow);
    QCOMPARE(f.MSChart1->rowCount(), count);
    QCOMPARE(f.Option1[channel]->isChecked(), channel > 0);
}

// Sets an append apart from an edit by the user: the first keeps the charted channel, the second
// clears the choice and goes back to the bus current.
void TestForm1Receive::typingAfterAppendsChartsBusCurrent()
{
    Form1 &f = *m_form;
    f.Text3->setPlainText(frames(1, 3));
    QTest::mouseClick(f.Option1[3], Qt::LeftButton);
    f.AppendReceivedLine(frame(4));
    QCOMPARE(f.Frame3->title(), QStringLiteral("Battery Voltage"));
    f.Text3->moveCursor(QTextCursor::Start);
    // The letter lands in front of frame 1 and spoils it, so the count falls from four to three.
    QTest::keyClicks(f.Text3, QStringLiteral("x"));
    QCOMPARE(f.Frame3->title(), QStringLiteral("Bus Current")); // typing is as ever
    QVERIFY(!f.Option1[3]->isChecked());
    QCOMPARE(f.module().store->FrameCount(), 3); // the first frame is broken now
}

// Undo has to take back the received line and the line break before it, but not the letters typed
// just before. The store follows the text both ways, to 0 frames on undo and to 1 again on redo.
void TestForm1Receive::appendIsItsOwnUndoStep()
{
    Form1 &f = *m_form;
    f.Text3->setFocus();
    QTest::keyClicks(f.Text3, QStringLiteral("abc"));
    f.AppendReceivedLine(frame(1));
    QCOMPARE(f.module().store->FrameCount(), 1);
    QTest::keyClick(f.Text3, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.Text3->toPlainText(), QStringLiteral("abc"));
    QCOMPARE(f.module().store->FrameCount(), 0);
    QTest::keyClick(f.Text3, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(f.Text3->toPlainText(), "abc\n" + frame(1));
    QCOMPARE(f.module().store->FrameCount(), 1);
}

// Three kinds of load: many lines without a frame, as many frames as the store takes, and very
// long text without a line end.
void TestForm1Receive::burstIsOneEdit_data()
{
    QTest::addColumn<QStringList>("lines"); // what the source hands over at once
    QTest::addColumn<int>("frameCount");

    QStringList shortLines;
    for (int i = 0; i < 5000; ++i)
        shortLines << QStringLiteral("E%1 T").arg(i);
    // 1000 is the limit named in storeFillsDuringReception, so the store is exactly full and no
    // frame is left out.
    QStringList thousand;
    for (int i = 1; i <= 1000; ++i)
        thousand << frame(i);
    // 700 kB of noise without a line end, as the line rules cut it.
    const std::string noise = QString(QStringLiteral("E T ")).repeated(175000).toStdString();
    // The noise is four characters repeated 175,000 times, 700,000 in all. It goes through the
    // line assembler first, because a source hands over lines, not raw text.
    QStringList cut;
    vostrel::LineAssembler assembler;
    // A braced list is evaluated from left to right, so feed has cut its lines before flush gives
    // up the rest.
    for (const std::vector<std::string> &part : {assembler.feed(noise, 0.0), assembler.flush()}) {
        for (const std::string &line : part)
            cut << QString::fromStdString(line);
    }
    QTest::newRow("5,000 short lines") << shortLines << 0;
    QTest::newRow("1,000 frames") << thousand << 1000;
    QTest::newRow("700 kB without a line end") << cut << 0;
}

// However many lines come at once, the box may change just once. An edit per line would have the
// whole text decoded again for each of them and would leave as many undo steps.
void TestForm1Receive::burstIsOneEdit()
{
    QFETCH(QStringList, lines);
    QFETCH(int, frameCount);

    Form1 &f = *m_form;
    f.Text3->setFocus();
    QTest::keyClicks(f.Text3, QStringLiteral("abc"));
    auto *source = fakeSource();
    f.receiveFrom(source, f.MnuFldigi);
    // Set up after the typing, so that the keystrokes are not counted.
    QSignalSpy changes(f.Text3, &QPlainTextEdit::textChanged);
    QString boxWhenHeard; // others who listen to the source find the lines in the box
    // Connected after receiveFrom, so this runs after the window's own slot: Qt calls directly
    // connected slots in the order they were connected.
    connect(source, &vostrel::LineSource::linesReceived, this,
            [&] { boxWhenHeard = f.Text3->toPlainText(); });

    source->send(lines);

    QCOMPARE(changes.size(), 1); // the box's text processed once, time lines and all
    QCOMPARE(f.Text3->toPlainText(), "abc\n" + timed(lines));
    QCOMPARE(boxWhenHeard, f.Text3->toPlainText());
    QCOMPARE(f.module().store->FrameCount(), frameCount);
    QCOMPARE(f.HScroll1->Max(), frameCount);
    // One step removes the lines, their time lines and the line break after "abc".
    QTest::keyClick(f.Text3, Qt::Key_Z, Qt::ControlModifier); // one undo step
    QCOMPARE(f.Text3->toPlainText(), QStringLiteral("abc"));
    QCOMPARE(f.module().store->FrameCount(), 0);
}

// The limit concerns the frames decoded, not the text: frame 1001 is kept in the box but not in
// the store, and the status line says so.
void TestForm1Receive::storeFillsDuringReception()
{
    Form1 &f = *m_form;
    f.Text3->setPlainText(frames(1, 1000));
    // Exactly 1000 frames fit, so there is nothing to report yet.
    QCOMPARE(f.Label2->text(), QString());
    // On the last frame the bar would follow a new one. As the store gains none, it has to stay at
    // 1000.
    f.HScroll1->setValue16(1000);
    f.AppendReceivedLine(frame(1001));
    QCOMPARE(f.Label2->text(), QStringLiteral("Only the first 1000 frames are shown"));
    QVERIFY(f.Text3->toPlainText().endsWith(frame(1001))); // the text stays in the box
    QCOMPARE(f.module().store->FrameCount(), 1000);
    QCOMPARE(f.HScroll1->Value(), 1000);
    QCOMPARE(f.Text1->text(), frame(1000));
}

void TestForm1Receive::oneSourceAtATime()
{
    Form1 &f = *m_form;
    // A QPointer turns null when its object is deleted, which is how the source's end is seen
    // further down.
    QPointer<FakeLineSource> first = fakeSource();
    // Text the source holds without a line end. It is delivered as a line when the source is
    // stopped.
    first->pending = QStringLiteral("CAS2T FTFT A4T");
    f.receiveFrom(first, f.MnuListen);
    QCOMPARE(first->starts, 1);
    QVERIFY(f.MnuListen->isChecked());
    QVERIFY(f.LabelReceive->isVisible());
    QCOMPARE(f.LabelReceive->text(), QStringLiteral("fake: listening"));
    first->send(frame(1));

    QPointer<FakeLineSource> second = new FakeLineSource;
    // Starting a second source stops the first one, once, and moves the check mark to the other
    // menu item.
    f.receiveFrom(second, f.MnuFldigi);
    QCOMPARE(first->stops, 1);
    QVERIFY(!f.MnuListen->isChecked());
    QVERIFY(f.MnuFldigi->isChecked());
    QCOMPARE(f.lineSource(), second.data());
    // What the first source still held arrived before it went.
    QCOMPARE(f.Text3->toPlainText(), timed({frame(1), "CAS2T FTFT A4T"}));
    first->send(frame(2)); // a stopped source is no longer heard
    QCOMPARE(f.module().store->FrameCount(), 1);
    // The deletion comes later, from the event loop: the source was still there for the send just
    // above. Hence the wait.
    QTRY_VERIFY(!first); // and goes

    f.MnuFldigi->trigger(); // unchecking stops
    QVERIFY(!f.MnuFldigi->isChecked());
    QCOMPARE(second->stops, 1);
    QCOMPARE(f.lineSource(), nullptr);
    QVERIFY(!f.LabelReceive->isVisible());
}

// A failure ends the reception just as unchecking the item does, but leaves the source's message
// in the status line.
void TestForm1Receive::failingSourceStops()
{
    Form1 &f = *m_form;
    auto *source = fakeSource();
    f.receiveFrom(source, f.MnuListen);
    source->send(frame(1));
    source->fail(QStringLiteral("The audio input has gone"));
    QCOMPARE(f.Label2->text(), QStringLiteral("The audio input has gone"));
    QVERIFY(!f.MnuListen->isChecked());
    QVERIFY(!f.LabelReceive->isVisible());
    QCOMPARE(f.lineSource(), nullptr);
    QCOMPARE(f.Text3->toPlainText(), timed({frame(1)})); // what arrived stays
}

void TestForm1Receive::noAudioInput()
{
    Form1 &f = *m_form;
    bool asked = false;
    // Stands in for the machine's list of audio inputs, so the result does not depend on the
    // hardware.
    f.setAudioInputs([] { return QList<QAudioDevice>{}; });
    // With an empty list there is nothing to choose from, so this must not be called. The flag
    // records it if it is.
    f.setInputChooser([&](const QList<QAudioDevice> &, const QByteArray &) {
        asked = true;
        return std::optional<QAudioDevice>{};
    });
    // Triggering checks the item, and since no source can be started, it has to come out unchecked
    // again.
    f.MnuListen->trigger();
    QVERIFY(!asked);
    QVERIFY(!f.MnuListen->isChecked());
    QCOMPARE(f.Label2->text(),
             QStringLiteral("No audio input found: connect the receiver's audio first"));
    QCOMPARE(f.lineSource(), nullptr);
}

// Records the place of the window's controls and menus, shows a state far too long for the label,
// and expects nothing to have moved.
void TestForm1Receive::stateDisplayMovesNothing()
{
    Form1 &f = *m_form;
    QList<QRect> before;
    const QList<QWidget *> controls = f.centralWidget()->findChildren<QWidget *>();
    // Mapped to the window rather than the parent, so that a shift of the whole central widget
    // would show as well.
    for (QWidget *w : controls)
        before << QRect(w->mapTo(&f, QPoint(0, 0)), w->size());
    const QSize window = f.size();
    QList<QRect> menus;
    for (QAction *a : f.menuBar()->actions())
        menus << f.menuBar()->actionGeometry(a);

    auto *source = new FakeLineSource;
    f.receiveFrom(source, f.MnuFldigi);
    // Emitted from outside, as the fake source has no connection whose state could change.
    emit source->stateChanged(
        QStringLiteral("fldigi 127.0.0.1:7362: not reachable (Connection refused), retrying "
                       "every 3 s, and a few more words that make this state far too long"));
    // Gives a pending layout time to run; a shift that came with it would otherwise be missed.
    QTest::qWait(50);
    QVERIFY(f.LabelReceive->isVisible());
    QCOMPARE(f.size(), window);
    // The same pointers are gone through in the same order, so each control is compared with its
    // own earlier place.
    for (qsizetype i = 0; i < controls.size(); ++i)
        QCOMPARE(QRect(controls[i]->mapTo(&f, QPoint(0, 0)), controls[i]->size()), before[i]);
    for (qsizetype i = 0; i < menus.size(); ++i) {
        QCOMPARE(f.menuBar()->actionGeometry(f.menuBar()->actions()[i]), menus[i]);
        QVERIFY(!menus[i].intersects(f.LabelReceive->geometry()));
    }
    QVERIFY(f.LabelReceive->text().endsWith(QChar(0x2026))); // cut short, whole in the tip
    QVERIFY(f.LabelReceive->toolTip().endsWith(QLatin1String("far too long")));
}

// The rows with two states matter because the label has to be fitted anew: a width kept from the
// shorter text would cut off the longer one.
void TestForm1Receive::stateDisplayShowsItsText_data()
{
    QTest::addColumn<QStringList>("states"); // one after another; the last is checked
    QTest::addColumn<bool>("whole");

    const QString connecting = QStringLiteral("fldigi 127.0.0.1:7362: connecting");
    const QString refused = QStringLiteral(
        "fldigi 127.0.0.1:7362: not reachable (Connection refused), retrying every 3 s");
    QTest::newRow("short") << QStringList{connecting} << true;
    QTest::newRow("longer after shorter") << QStringList{connecting, refused} << true;
    QTest::newRow("shorter after longer") << QStringList{refused, connecting} << true;
    QTest::newRow("sound card") << QStringList{"Sound card: 812 Hz, 22 wpm, 14 dB"} << true;
    QTest::newRow("far too long")
        << QStringList{connecting, refused + ", and a few more words that make it far too long"}
        << false;
}

// Compares the label's width with what its font needs for the text, so a state clipped on screen
// is found even though text() is complete.
void TestForm1Receive::stateDisplayShowsItsText()
{
    QFETCH(QStringList, states);
    QFETCH(bool, whole);

    Form1 &f = *m_form;
    auto *source = new FakeLineSource;
    f.receiveFrom(source, f.MnuFldigi);
    for (const QString &state : states) {
        emit source->stateChanged(state);
        // Lets the label be laid out for this state before the next one comes, so that a width
        // left over from it would show.
        QCoreApplication::processEvents();
    }
    QLabel *label = f.LabelReceive;
    QVERIFY(label->isVisible());
    // Shown whole: the label is as wide as its text and lies inside the window.
    const QRect shown(label->mapTo(&f, QPoint(0, 0)), label->size());
    QVERIFY2(f.rect().contains(shown), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                      .arg(shown.x())
                                                      .arg(shown.y())
                                                      .arg(shown.width())
                                                      .arg(shown.height())));
    // The margins take up part of the label's width, so they are added to what the text needs.
    const QMargins margins = label->contentsMargins();
    QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(label->text())
                                   + margins.left() + margins.right(),
             qPrintable(QStringLiteral("%1 < %2")
                            .arg(label->width())
                            .arg(label->fontMetrics().horizontalAdvance(label->text()))));
    // A state too long for the space is shortened in the label, while the tip holds it in full in
    // both cases.
    QCOMPARE(label->text() == states.last(), whole);
    QCOMPARE(label->toolTip(), states.last());
    for (QAction *a : f.menuBar()->actions())
        QVERIFY(!f.menuBar()->actionGeometry(a).intersects(label->geometry()));
}

void TestForm1Receive::fldigiFromTheMenu()
{
    // Frame 1 is split after its 20th character, so the source has to carry the piece from one
    // reply over to the next. Frame 2 follows a blank instead of a line end and must still get a
    // line of its own.
    fx::FldigiStandIn server({"b64:VVV DE QX9QX ", "b64:" + frame(1).left(20),
                              "b64:" + frame(1).mid(20) + " " + frame(2)});
    QVERIFY(server.listen());
    // The window made by init is replaced by one opened after conf.ini names the server's port.
    // cleanup deletes the new one.
    delete m_form;
    QVERIFY(vostrel::filesupport::writeFile(m_dir->path() + "/conf.ini",
                                            "FLDIGI=127.0.0.1:" + QByteArray::number(server.port())
                                                + "\r\n"));
    m_form = new Form1(m_dir->path());
    m_form->show();
    Form1 &f = *m_form;

    // Taken before the start and again after the second frame, so the times in the box have to lie
    // between the two.
    const std::int64_t started = QDateTime::currentMSecsSinceEpoch();
    f.MnuFldigi->trigger();
    QVERIFY(f.MnuFldigi->isChecked());
    // The cast gives null for another kind of source, so this also checks that the menu item
    // started the right one.
    auto *source = qobject_cast<vostrel::FldigiSource *>(f.lineSource());
    QVERIFY(source);
    QCOMPARE(source->address(), QStringLiteral("127.0.0.1:%1").arg(server.port()));
    QTRY_COMPARE(f.module().store->FrameCount(), 2);
    // A time line gives tenths of a second, so rounding can put it up to 50 ms before or after the
    // true time. The comparison below allows for that at both ends.
    const std::int64_t ended = QDateTime::currentMSecsSinceEpoch();
    // Each line after its time line: the time of the poll that completed it.
    const QStringList box = f.Text3->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(box.size(), 6);
    QCOMPARE(QStringList({box[1], box[3], box[5]}),
             QStringList({"VVV DE QX9QX", frame(1), frame(2)}));
    for (const QString &line : {box[0], box[2], box[4]}) {
        // Both the parse and the UTC time may be missing, so the two are checked before they are
        // used.
        const std::optional<vostrel::LineTime> time = vostrel::parseTimeLine(line.toStdString());
        QVERIFY2(time && time->utcMs, qPrintable(line));
        QCOMPARE(time->source, "fldigi");
        // To the tenth of a second the line gives.
        QVERIFY2(*time->utcMs >= started - 50 && *time->utcMs <= ended + 50, qPrintable(line));
    }
    f.Text3->moveCursor(QTextCursor::Start); // the lines in view
    QVERIFY2(f.Text3->marginTip(3).endsWith(QStringLiteral(" UTC \u00B7 fldigi: click to show it")),
             qPrintable(f.Text3->marginTip(3)));
    QCOMPARE(f.LabelReceive->text(),
             QStringLiteral("fldigi 127.0.0.1:%1: connected").arg(server.port()));
    QCOMPARE(f.HScroll1->Value(), 2);
    QCOMPARE(f.Text1->text(), frame(2));
    f.MnuFldigi->trigger();
    QCOMPARE(f.lineSource(), nullptr);
}

// Ends a reception in two ways: by closing the window, which stops the source, and by destroying
// the window while a second reception is running.
void TestForm1Receive::closingWhileReceiving()
{
    fx::FldigiStandIn server({"b64:CAS2T FTFT"});
    QVERIFY(server.listen());
    QVERIFY(vostrel::filesupport::writeFile(
        m_dir->path() + "/conf.ini", "FLDIGI=127.0.0.1:" + QByteArray::number(server.port())));
    {
        // A window of its own, opened after conf.ini was written and destroyed at the end of the
        // block. The one from init stays idle.
        Form1 f(m_dir->path());
        f.show();
        f.MnuFldigi->trigger();
        // Waits until the polling is under way, so that there is a reception to end.
        QTRY_VERIFY(server.calls() >= 2);
        f.close(); // the pending text still lands, and the reception ends
        QCOMPARE(f.lineSource(), nullptr);
        const QStringList box = f.Text3->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(box.size(), 2);
        QVERIFY2(box[0].startsWith(QLatin1String("# "))
                     && box[0].endsWith(QLatin1String("Z fldigi")),
                 qPrintable(box[0]));
        QCOMPARE(box[1], QStringLiteral("CAS2T FTFT"));
        // A closed window can start receiving again, which sets up the second case.
        f.MnuFldigi->trigger();
        QTRY_VERIFY(server.calls() >= 3);
    } // destroyed while receiving again: no crash, nothing left behind
    // Read after the window has gone. A poll still running would raise the count within the 700 ms
    // that follow.
    const int calls = server.calls();
    QTest::qWait(700);
    QCOMPARE(server.calls(), calls);
}

// A received line is in the day's log before it shows; reception starts by
// saying where that log is.
void TestForm1Receive::receivedLinesGoToTheStationLog()
{
    Form1 &f = *m_form;
    const QString folder = m_data.path() + "/vostrel/log";
    QCOMPARE(QString::fromStdString(f.stationLog().folder()), folder);
    QFile::remove(folder + "/2025-06-01.txt"); // the other tests' lines
    auto *source = new FakeLineSource;
    source->setUtcClock([] { return std::int64_t{1748779200000}; }); // 2025-06-01T12:00:00.0Z
    // Two files are involved: the status line names the one for today by the real clock, while the
    // line sent goes into the file of its own time, 1 June 2025.
    const QString today
        = folder + "/" + QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd") + ".txt";
    QByteArray logWhenShown;
    // Reads the log at the moment the box changes. If the line were shown first and saved
    // afterwards, the copy would lack it.
    connect(f.Text3, &QPlainTextEdit::textChanged, this,
            [&] { logWhenShown = vostrel::filesupport::readFile(folder + "/2025-06-01.txt"); });
    f.receiveFrom(source, f.MnuFldigi);
    QCOMPARE(f.Label2->text(), "Received lines are saved in " + today);
    source->send(frame(1));
    QCOMPARE(logWhenShown, "# 2025-06-01T12:00:00.0Z fake\n" + frame(1).toUtf8() + "\n");
    // The log ends its last line with a line feed and the box does not, hence the one added here.
    QCOMPARE(f.Text3->toPlainText() + "\n", logWhenShown); // the box reads as the log
    f.stopReceiving();
}

// The folder cannot be made: every line says so, reception goes on, and once
// the folder can be made the status line says the lines are saved again.
void TestForm1Receive::stationLogFaultsAreSaidUntilMended()
{
    Form1 &f = *m_form;
    QTemporaryDir dir;
    const QString blocker = dir.filePath("data");
    QVERIFY(vostrel::filesupport::writeFile(blocker, "a file where the folder should be"));
    const QString folder = blocker + "/vostrel/log";
    // Set before the reception starts, so that the very first line already meets the fault.
    f.setStationLog(std::make_shared<vostrel::StationLog>(folder.toStdString()));
    auto *source = new FakeLineSource;
    f.receiveFrom(source, f.MnuListen);
    const QString fault = "Received lines are not being saved: " + folder + ": Not a directory";
    source->send(frame(1));
    QCOMPARE(f.Label2->text(), fault);
    // Writes over the message, so that finding it again after the next line proves it was said
    // anew and had not merely been left standing.
    f.Label2->setText(QStringLiteral("Only the first 1000 frames are shown")); // said over
    source->send(frame(2));
    QCOMPARE(f.Label2->text(), fault); // and said again
    QCOMPARE(f.module().store->FrameCount(), 2);

    // With the plain file gone the folder can be made. The window is not told; the next line has
    // to try again by itself.
    QVERIFY(QFile::remove(blocker));
    source->send(frame(3));
    QCOMPARE(f.Label2->text(), "Received lines are saved again in " + folder);
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
    // The third frame is counted like the two whose saving failed: trouble with the log keeps
    // nothing from the box.
    QCOMPARE(f.module().store->FrameCount(), 3);
    f.stopReceiving();
}

// File > Open station log… starts in the log folder and opens a log as File >
// Open… does; its frames show their times in the margin and the chart.
void TestForm1Receive::openStationLogShowsTimes()
{
    Form1 &f = *m_form;
    QTemporaryDir dir;
    const QString log = dir.filePath("2026-12-13.txt");
    // Counted from 0, the lines are: a time line, frame 1, noise, frame 2, a time line and 40
    // characters of frame 3. The margin tips below are asked for by these numbers.
    QVERIFY(vostrel::filesupport::writeFile(
        log, "# 2026-12-13T05:32:51.4Z sound card 812 Hz 22 wpm 14 dB\n" + frame(1).toUtf8()
                 + "\nnoise\n" + frame(2).toUtf8() + "\n# 2026-12-13T05:40:00.0Z fldigi\n"
                 + frame(3).left(40).toUtf8())); // cut by a crash
    QString startedIn;
    // Takes the place of the file dialog, which would wait for a user. It notes the folder it was
    // given and answers with the log's path.
    f.setStationLogDialog([&](QWidget *, const QString &folder) {
        startedIn = folder;
        return log;
    });
    const QString before = f.dialogFolder();
    QCOMPARE(f.MnuFileOpenStationLog->text(), QStringLiteral("Open station log…"));
    f.MnuFileOpenStationLog->trigger();
    QCOMPARE(startedIn, m_data.path() + "/vostrel/log");
    QCOMPARE(f.dialogFolder(), before);              // File > Open… keeps its own folder
    QTRY_COMPARE(f.module().store->FrameCount(), 2); // read away from the window
    f.Text3->moveCursor(QTextCursor::Start);         // the lines in view
    QCOMPARE(f.Text3->marginTip(1),
             QStringLiteral("Frame 1 \u00B7 2026-12-13 05:32:51 UTC \u00B7 sound card: click to "
                            "show it"));
    // A time line speaks for the line right after it. The noise stands between it and frame 2, so
    // that frame shows no time.
    QCOMPARE(f.Text3->marginTip(3), QStringLiteral("Frame 2: click to show it"));
    f.Text3->moveCursor(QTextCursor::End);
    QCOMPARE(f.Text3->marginTip(5), QStringLiteral("40 characters; a frame has 60"));

    ChartControl *chart = f.MSChart1;
    // Brings the chart up to date before it is asked where its points are.
    chart->flush();
    QTest::mouseMove(chart->viewport(), chart->pointPosition(1));
    QTRY_VERIFY2(chart->readoutText().endsWith(
                     QStringLiteral(" \u00B7 2026-12-13 05:32:51 UTC \u00B7 sound card")),
                 qPrintable(chart->readoutText()));
    QTest::mouseMove(chart->viewport(), chart->pointPosition(2));
    // Waits for the readout to move on to frame 2 first, because frame 1's text, which does
    // contain UTC, may still be there.
    QTRY_VERIFY(chart->readoutText().startsWith(QLatin1String("frame 2:")));
    QVERIFY(!chart->readoutText().contains(QLatin1String("UTC")));
}

void TestForm1Receive::receivedFramesShowTheirTimes_data()
{
    QTest::addColumn<QStringList>("lines"); // what the source hands over at once
    // A type of our own can be a test column because Q_DECLARE_METATYPE makes it known to Qt.
    QTest::addColumn<vostrel::LineTime>("time");
    QTest::addColumn<int>("lastFrameLine"); // 0-based, in the box
    QTest::addColumn<QString>("when");      // as the tip and the readout say it

    QTest::newRow("sound card") << QStringList{frame(1)}
                                << vostrel::LineTime{1797139971400, std::nullopt, "sound card",
                                                     "812 Hz 22 wpm 14 dB"}
                                << 1 << QStringLiteral("2026-12-13 05:32:51 UTC \u00B7 sound card");
    QTest::newRow("fldigi: a burst with noise")
        << QStringList{"VVV DE QX9QX", frame(1), frame(2)}
        << vostrel::LineTime{1797140400000, std::nullopt, "fldigi", {}} << 5
        << QStringLiteral("2026-12-13 05:40:00 UTC \u00B7 fldigi");
}

// A received frame shows its time and source in the margin's tip and the
// chart's readout; its time line changes nothing else: the frames, the values
// shown and the report are those of the lines alone.
void TestForm1Receive::receivedFramesShowTheirTimes()
{
    QFETCH(QStringList, lines);
    QFETCH(vostrel::LineTime, time);
    QFETCH(int, lastFrameLine);
    QFETCH(QString, when);

    Form1 &f = *m_form;
    auto *source = new FakeLineSource;
    f.receiveFrom(source, f.MnuListen);
    // The time is handed over with the lines here, so no clock needs to be set on the source.
    source->send(lines, time);
    QTemporaryDir dir;
    // The window to compare with gets the same lines straight into its box, without time lines. It
    // has its own folder because both windows write a report under the same name.
    Form1 alone(dir.path());
    alone.AppendReceivedLines(lines);

    const int frames = alone.module().store->FrameCount();
    QCOMPARE(f.module().store->FrameCount(), frames);
    QCOMPARE(f.HScroll1->Value(), frames);
    QCOMPARE(f.Text1->text(), alone.Text1->text());
    // Starts at 1 because channels are numbered from 1.
    for (int k = 1; k < vostrel::kChannelCount; ++k)
        QCOMPARE(f.Text2[k]->text(), alone.Text2[k]->text());
    f.MnuWriteTextfile_Click();
    alone.MnuWriteTextfile_Click();
    const QByteArray report = vostrel::filesupport::readFile(vostrel::reportPath(dir.path()));
    // Without this check two reports that both failed to be written could pass as equal.
    QVERIFY(!report.isEmpty());
    QCOMPARE(vostrel::filesupport::readFile(vostrel::reportPath(m_dir->path())), report);

    f.Text3->moveCursor(QTextCursor::End); // the last lines in view
    QCOMPARE(f.Text3->marginTip(lastFrameLine),
             QStringLiteral("Frame %1 \u00B7 %2: click to show it").arg(frames).arg(when));
    QCOMPARE(f.Text3->marginTip(lastFrameLine - 1), QString()); // its time line: nothing to say
    ChartControl *chart = f.MSChart1;
    chart->flush();
    // Points are asked for by frame number, so the count is also the number of the last one.
    QTest::mouseMove(chart->viewport(), chart->pointPosition(frames));
    QTRY_VERIFY2(chart->readoutText().endsWith(" \u00B7 " + when),
                 qPrintable(chart->readoutText()));
    f.stopReceiving();
}

QTEST_MAIN(TestForm1Receive)
#include "tst_form1receive.moc"
