// The main window driven like a user: pasting, typing, scrolling, choosing channels.

#include "chartcontrol.h"
#include "form1.h"
#include "framefixtures.h"
#include "framescrollbar.h"
#include "optionbutton.h"
#include "pastebox.h"
#include "valuetext.h"

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace fx = vostrel::fixtures;

namespace {

// Base colours expected of the value boxes: grey until a channel is first shown or selected, then
// yellow for the charted channel and white for the others.
const QColor kWhite(255, 255, 255);
const QColor kYellow(255, 255, 192);
const QColor kGrey(240, 240, 240);

// Both ends are included and no separator follows the last line, so (1, 25) gives 25 lines with 24
// separators. A range with from above to gives an empty string.
QString joinLines(int from, int to, const char *separator = "\n")
{
    QStringList lines;
    for (int i = from; i <= to; ++i)
        lines << QString::fromStdString(fx::numberedFrame(i));
    return lines.join(QLatin1String(separator));
}

// The expected text comes from valueText itself, so comparisons with it pin which value is shown;
// the literal strings in typingMakesAndBreaksAFrame pin the format. QLocale() is built on each
// call and so follows a changed default locale.
QString text(double value)
{
    return QString::fromStdString(
        vostrel::valueText(value, QLocale().decimalPoint().toStdString()));
}

// Reads the palette, so the highlight tests hold as long as the form colours its boxes through the
// Base role.
QColor baseOf(const QWidget *w)
{
    return w->palette().color(QPalette::Base);
}

} // namespace

// Qt Test runs the private slots as tests, with init() and cleanup() around each test and each
// data row. A slot ending in _data supplies the rows of the slot with the same stem, so a helper
// added here must not be a private slot or it would run as a test.
class TestForm1 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startState();
    void layoutOfChannels_data();
    void layoutOfChannels();
    void captionsFitTheirBoxes();
    void firstPasteOf25Frames();
    void pasteFromClipboardWithCrLf();
    void positionFollowsParses_data();
    void positionFollowsParses();
    void pasteWithoutFramesAfterFrames();
    void channelThreeThenTyping();
    void temperaturesOfChannel10();
    void selectionBeforeAnyPaste();
    void scrollingBeforeAnyPaste();
    void positionBeyondTheStoreBeforeAnyPaste();
    void channelZero();
    void moreThan1000FrameLines();
    void typingMakesAndBreaksAFrame();
    void lineBreaksAndCharactersOfThePasteBox_data();
    void lineBreaksAndCharactersOfThePasteBox();
    void scrollBarByKeyboardAndTrack();
    void optionButtonsStayExclusiveForTheUser();
    void fileExitClosesTheWindow();
    void decimalCommaOfTheUsersLocale();
    void droppedTextIsRefused();
    void shiftEnterStartsALine();
    void longRawLineIsKeptWhole();

private:
    // Both objects are owned here: init() creates them and cleanup() deletes them, so they are
    // valid only inside a test.
    QTemporaryDir *m_dir = nullptr;
    Form1 *m_form = nullptr;
};

// Each test and each data row gets a new form and a new directory, so text, position and marks of
// one do not reach the next.
void TestForm1::init()
{
    m_dir = new QTemporaryDir;
    m_form = new Form1(m_dir->path());
    m_form->show();
    // The tests check focus and visibility and send key and mouse events, so the window has to be
    // on screen before they begin.
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
}

void TestForm1::cleanup()
{
    // The form goes first because it was given the path of the directory, which QTemporaryDir
    // removes from disk when deleted.
    delete m_form;
    delete m_dir;
}

// Pins the state before any text change or selection. The counter is still empty here; "#1 / 0"
// appears only after a parse or a display has run.
void TestForm1::startState()
{
    Form1 &f = *m_form;
    QCOMPARE(f.windowTitle(), QStringLiteral("Vostrel (QX9QX)"));
    QCOMPARE(f.centralWidget()->size(), QSize(760, 551));
    QCOMPARE(f.minimumSize(), f.maximumSize()); // fixed size
    QCOMPARE(f.Text3->toPlainText(), QString());
    QCOMPARE(f.Text4->text(), QString());
    QCOMPARE(f.Text1->text(), QStringLiteral("Text1"));
    QCOMPARE(f.Label2->text(), QString());
    QCOMPARE(f.Frame1->title(), QStringLiteral("Telemetry"));
    QCOMPARE(f.Frame3->title(), QStringLiteral("Chart"));
    QCOMPARE(f.HScroll1->Min(), 1);
    // The range is this wide until the first parse sets it to the frame count, which is why the
    // bar can be moved before any paste.
    QCOMPARE(f.HScroll1->Max(), 32767);
    QCOMPARE(f.HScroll1->Value(), 1);
    QVERIFY(f.Command1->isVisible());
    QCOMPARE(f.Command1->text(), QStringLiteral("S"));
    QVERIFY(f.Text3->hasFocus());
    for (int k = 0; k < vostrel::kChannelCount; ++k) {
        QVERIFY(!f.Option1[k]->isChecked());
        QCOMPARE(f.Text2[k]->text(), QString());
        QCOMPARE(baseOf(f.Text2[k]), kGrey);
        QVERIFY(f.Text2[k]->isReadOnly());
    }
    QStringList menus;
    for (QAction *a : f.menuBar()->actions())
        menus << a->text();
    // The lists are compared in order, so moving a menu fails as much as renaming one.
    QCOMPARE(menus, QStringList({"File", "TLMFile", "Receive", "Info"}));
    QCOMPARE(f.MnuFileExit->text(), QStringLiteral("Exit"));
    QCOMPARE(f.MnuWriteTextfile->text(), QStringLiteral("Write Textfile"));
    QCOMPARE(f.MSChart1->rowCount(), 0);
}

// Positions are in twips, 15 to a pixel. Columns lie 3600 twips (240 pixels) apart and rows 240
// twips (16 pixels) apart.
void TestForm1::layoutOfChannels_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QPoint>("cell"); // option button, twips inside the telemetry frame
    QTest::addColumn<int>("unitWidth");

    // 12240 / 15 = 816, to the right of the client area, which is 760 pixels wide.
    QTest::newRow("0 off-screen") << 0 << "Data Frame Mark"
                                  << "" << QPoint(12240, 5040) << 255;
    QTest::newRow("1") << 1 << "PA RF Output Power"
                       << "V" << QPoint(120, 360) << 255;
    QTest::newRow("2") << 2 << "Bus Voltage"
                       << "V" << QPoint(3720, 360) << 255;
    QTest::newRow("3") << 3 << "Battery Voltage"
                       << "V" << QPoint(7320, 360) << 255;
    QTest::newRow("4") << 4 << "Beacon Voltage"
                       << "V" << QPoint(120, 600) << 255;
    QTest::newRow("5") << 5 << "Transponder Voltage"
                       << "V" << QPoint(3720, 600) << 255;
    QTest::newRow("6") << 6 << "Transponder Current"
                       << "mA" << QPoint(7320, 600) << 255;
    QTest::newRow("7") << 7 << "Beacon Current"
                       << "mA" << QPoint(120, 840) << 255;
    QTest::newRow("8") << 8 << "Bus Current"
                       << "mA" << QPoint(3720, 840) << 255;
    QTest::newRow("9") << 9 << "OBC Temperature"
                       << "C" << QPoint(7320, 840) << 375;
    QTest::newRow("10") << 10 << "Antenna Temperature"
                        << "C" << QPoint(120, 1080) << 375;
    QTest::newRow("11") << 11 << "Battery Temperature"
                        << "C" << QPoint(3720, 1080) << 255;
    // Channels 1 to 11 fill the grid from left to right, three to a row. The last cell of row 4
    // goes to channel 13, so channel 12 opens row 5.
    QTest::newRow("12 alone in row 5") << 12 << "-X Solar Array Temperature"
                                       << "C" << QPoint(120, 1320) << 255;
    QTest::newRow("13 ends row 4") << 13 << "+X Solar Array Temperature"
                                   << "C" << QPoint(7320, 1080) << 255;
}

// Derives all three rectangles of a channel from its one cell, so a wrong offset shows up in every
// row of the data.
void TestForm1::layoutOfChannels()
{
    QFETCH(int, channel);
    QFETCH(QString, name);
    QFETCH(QString, unit);
    QFETCH(QPoint, cell);
    QFETCH(int, unitWidth);

    const Form1 &f = *m_form;
    // Geometry is relative to the parent, so channel 0 is measured from the central widget and the
    // other channels from the telemetry frame.
    const QWidget *container = channel == 0 ? f.centralWidget() : f.Frame1;
    QCOMPARE(f.Option1[channel]->parentWidget(), container);
    QCOMPARE(f.Option1[channel]->text(), name);
    QCOMPARE(f.Label3[channel]->text(), unit);
    // For channel 5 at (3720, 600) the button starts at x 248, the value box at 6240 / 15 = 416
    // and the unit at 6960 / 15 = 464, all at y 40.
    QCOMPARE(f.Option1[channel]->geometry(), QRect(cell.x() / 15, cell.y() / 15, 161, 17));
    QCOMPARE(f.Text2[channel]->geometry(), QRect((cell.x() + 2520) / 15, cell.y() / 15, 41, 19));
    QCOMPARE(f.Label3[channel]->geometry(),
             QRect((cell.x() + 3240) / 15, cell.y() / 15, unitWidth / 15, 17));
    // Visible exactly when it lies inside the client area.
    const QRect onClient(f.Option1[channel]->mapTo(f.centralWidget(), QPoint(0, 0)),
                         f.Option1[channel]->size());
    // contains() asks for the whole rectangle, so a button partly cut off by the edge would fail
    // too.
    QCOMPARE(f.centralWidget()->rect().contains(onClient), channel != 0);
}

// The boxes have fixed sizes, so a longer caption or a wider font would be cut off without any
// other sign. Channel 0 is left out because it lies off-screen.
void TestForm1::captionsFitTheirBoxes()
{
    const Form1 &f = *m_form;
    for (int k = 1; k < vostrel::kChannelCount; ++k) {
        const OptionButton *o = f.Option1[k];
        QVERIFY2(o->sizeHint().width() <= o->width(), qPrintable(o->text()));
        const QLabel *u = f.Label3[k];
        // Units may ask for up to two pixels more than their box has: a box of 17 pixels passes
        // with a size hint of 19.
        QVERIFY2(u->sizeHint().width() <= u->width() + 2, qPrintable(u->text()));
    }
    QVERIFY(f.Command1->fontMetrics().horizontalAdvance(QStringLiteral("S")) < f.Command1->width());
}

// setPlainText changes the text as typing does, and the form parses in response. One change has to
// update the counter, the bar range, the value boxes, the raw line and the chart together.
void TestForm1::firstPasteOf25Frames()
{
    Form1 &f = *m_form;
    f.Text3->setPlainText(joinLines(1, 25));

    QCOMPARE(f.Text4->text(), QStringLiteral("#1 / 25"));
    QCOMPARE(f.HScroll1->Max(), 25);
    const vostrel::FrameRecord &first = f.module().store->Frames(1);
    // Starts at 1 because the value box of channel 0 is not written; channelZero checks that.
    for (int k = 1; k < vostrel::kChannelCount; ++k)
        QCOMPARE(f.Text2[k]->text(), text(first.Value[k]));
    QCOMPARE(f.Text1->text(), QString::fromStdString(fx::numberedFrame(1)));

    // A parse charts channel 8 by default, and does so without marking its option button.
    QCOMPARE(f.Frame3->title(), QStringLiteral("Bus Current"));
    QCOMPARE(f.MSChart1->rowCount(), 25);
    for (int r = 1; r <= 25; ++r) {
        QCOMPARE(f.MSChart1->rowLabel(r), QString::number(r));
        QCOMPARE(f.MSChart1->dataText(r), text(f.module().store->Frames(r).Value[8]));
    }
    for (int k = 0; k < vostrel::kChannelCount; ++k) {
        QCOMPARE(baseOf(f.Text2[k]), k == 8 ? kYellow : kWhite);
        QVERIFY(!f.Option1[k]->isChecked());
    }
}

// Goes through the real paste key instead of setPlainText. 1000 frames is the most the store
// takes, and the final CR LF leaves an empty last line that must not count as a frame.
void TestForm1::pasteFromClipboardWithCrLf()
{
    Form1 &f = *m_form;
    QApplication::clipboard()->setText(joinLines(1, 1000, "\r\n") + "\r\n");
    f.Text3->setFocus();
    QTest::keyClick(f.Text3, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(f.Text4->text(), QStringLiteral("#1 / 1000"));
    QCOMPARE(f.MSChart1->rowCount(), 1000);
    QCOMPARE(f.MSChart1->rowLabel(1000), QStringLiteral("1000"));
}

// The position after a parse is the smaller of the old position and the new frame count: 20 with
// 10 frames gives 10, while 3 with 40 frames stays 3.
void TestForm1::positionFollowsParses_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<int>("shown"); // frame number of the new parse shown

    QTest::newRow("frame 20 of 25, edited down to 10") << 25 << 20 << 10 << "#10 / 10" << 10;
    QTest::newRow("frame 3 of 5, new paste of 40") << 5 << 3 << 40 << "#3 / 40" << 3;
    QTest::newRow("frame 7 of 1000") << 1000 << 7 << 1000 << "#7 / 1000" << 7;
    QTest::newRow("last frame stays last") << 2 << 2 << 1 << "#1 / 1" << 1;
}

void TestForm1::positionFollowsParses()
{
    QFETCH(int, before);
    QFETCH(int, position);
    QFETCH(int, after);
    QFETCH(QString, counter);
    QFETCH(int, shown);

    Form1 &f = *m_form;
    f.Text3->setPlainText(joinLines(1, before));
    // The bar starts at 1, so position 3 takes two key presses.
    for (int i = 1; i < position; ++i)
        QTest::keyClick(f.HScroll1, Qt::Key_Right);
    QCOMPARE(f.Text4->text(), QStringLiteral("#%1 / %2").arg(position).arg(before));

    // A different set of frames, so the frame shown is visibly the new one.
    f.Text3->setPlainText(joinLines(101, 100 + after));
    QCOMPARE(f.Text4->text(), counter);
    // The new text starts at numbered frame 101, so shown 3 expects numbered frame 103; a leftover
    // of the first parse would show number 3.
    QCOMPARE(f.Text1->text(), QString::fromStdString(fx::numberedFrame(100 + shown)));
    QCOMPARE(f.Text2[1]->text(), text(f.module().store->Frames(shown).Value[1]));
    QCOMPARE(f.MSChart1->rowCount(), after); // no row of the earlier parse remains
}

// A parse that finds no frame sets the total to 0 but leaves the earlier records in the store, so
// they can still be displayed and read.
void TestForm1::pasteWithoutFramesAfterFrames()
{
    Form1 &f = *m_form;
    f.Text3->setPlainText(joinLines(1, 5));
    QTest::mouseClick(f.Option1[3], Qt::LeftButton);
    QTest::keyClick(f.HScroll1, Qt::Key_Right);
    QTest::keyClick(f.HScroll1, Qt::Key_Right);
    QCOMPARE(f.Text4->text(), QStringLiteral("#3 / 5"));

    f.Text3->setPlainText(QStringLiteral("no frames here\njust noise"));
    // The bar parks at 1 (with its own change handling), so record 1 shows.
    QCOMPARE(f.Text4->text(), QStringLiteral("#1 / 0"));
    // The maximum really lies below the minimum here. A plain QScrollBar cannot report such a
    // range, since it adjusts one bound to the other.
    QCOMPARE(f.HScroll1->Max(), 0);
    QCOMPARE(f.HScroll1->Min(), 1);
    // Record 1 is still the one from the paste of five frames, as the noise did not overwrite it.
    QCOMPARE(f.Text1->text(), QString::fromStdString(fx::numberedFrame(1)));
    // Chart, caption, highlight and marks stay as they were.
    QCOMPARE(f.Frame3->title(), QStringLiteral("Battery Voltage"));
    QCOMPARE(f.MSChart1->rowCount(), 5);
    QCOMPARE(f.MSChart1->dataText(5), text(f.module().store->Frames(5).Value[3]));
    QCOMPARE(baseOf(f.Text2[3]), kYellow);
    QVERIFY(f.Option1[3]->isChecked());

    // Choosing another channel now names the frame but leaves the chart.
    QTest::mouseClick(f.Option1[5], Qt::LeftButton);
    QCOMPARE(f.Frame3->title(), QStringLiteral("Transponder Voltage"));
    // With a total of 0 there is nothing to chart anew, so the rows still hold channel 3 under the
    // caption of channel 5.
    QCOMPARE(f.MSChart1->dataText(5), text(f.module().store->Frames(5).Value[3]));
    QCOMPARE(f.Text4->text(), QStringLiteral("#1 / 0"));
}

// Any edit starts a new parse, and a parse that finds frames returns the chart to channel 8 and
// clears the marks, even when the frames themselves are unchanged.
void TestForm1::channelThreeThenTyping()
{
    Form1 &f = *m_form;
    f.Text3->setPlainText(joinLines(1, 4));
    QTest::mouseClick(f.Option1[3], Qt::LeftButton);
    QVERIFY(f.Option1[3]->isChecked());
    QCOMPARE(f.Frame3->title(), QStringLiteral("Battery Voltage"));
    QCOMPARE(baseOf(f.Text2[3]), kYellow);
    QCOMPARE(f.MSChart1->dataText(2), text(f.module().store->Frames(2).Value[3]));

    f.Text3->moveCursor(QTextCursor::End);
    // The new line keeps the "x" away from the fourth frame; typed straight after it, the letter
    // would make that line no frame.
    QTest::keyClick(f.Text3, Qt::Key_Return);
    QTest::keyClicks(f.Text3, QStringLiteral("x"));
    QCOMPARE(f.Frame3->title(), QStringLiteral("Bus Current"));
    QCOMPARE(baseOf(f.Text2[3]), kWhite);
    QCOMPARE(baseOf(f.Text2[8]), kYellow);
    QCOMPARE(f.MSChart1->dataText(2), text(f.module().store->Frames(2).Value[8]));
    for (const OptionButton *o : f.Option1)
        QVERIFY(!o->isChecked());
}

void TestForm1::temperaturesOfChannel10()
{
    Form1 &f = *m_form;
    // The values stand in channel order from 0 to 13, so t lands in channel 10.
    auto line = [](int t) {
        return QString::fromStdString(fx::frameLine({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, t, 1, 1, 1}));
    };
    // -15, then 00 with the sign digit 0 (a negative zero), then 23.
    f.Text3->setPlainText(line(-15) + "\n" + line(0).replace(36, 1, "0") + "\n" + line(23));
    QTest::mouseClick(f.Option1[10], Qt::LeftButton);
    QCOMPARE(f.MSChart1->rowCount(), 3);
    QCOMPARE(f.MSChart1->dataText(1), QStringLiteral("-15"));
    // A floating-point negative zero often prints as "-0"; both the chart and the value box must
    // show a plain "0".
    QCOMPARE(f.MSChart1->dataText(2), QStringLiteral("0"));
    QCOMPARE(f.MSChart1->dataText(3), QStringLiteral("23"));
    QCOMPARE(f.MSChart1->dataValue(1), -15.0);
    QTest::keyClick(f.HScroll1, Qt::Key_Right);
    QCOMPARE(f.Text2[10]->text(), QStringLiteral("0"));
}

// Selecting a channel also runs the frame display, so the counter and the boxes fill although
// nothing was parsed. The chart stays empty.
void TestForm1::selectionBeforeAnyPaste()
{
    Form1 &f = *m_form;
    QTest::mouseClick(f.Option1[5], Qt::LeftButton);
    QVERIFY(f.Option1[5]->isChecked());
    QCOMPARE(f.Frame3->title(), QStringLiteral("Transponder Voltage"));
    QCOMPARE(f.MSChart1->rowCount(), 0);
    QCOMPARE(baseOf(f.Text2[5]), kYellow);
    QCOMPARE(baseOf(f.Text2[4]), kWhite);
    // The frame display ran with a total of 0 on the empty store.
    QCOMPARE(f.Text4->text(), QStringLiteral("#1 / 0"));
    QCOMPARE(f.Text2[5]->text(), QStringLiteral("0"));
}

void TestForm1::scrollingBeforeAnyPaste()
{
    Form1 &f = *m_form;
    const QRect bar = f.HScroll1->rect();
    // A click three pixels inside the right end moves the bar one step, from 1 to 2, although the
    // total is 0.
    QTest::mouseClick(f.HScroll1, Qt::LeftButton, {}, QPoint(bar.right() - 3, bar.center().y()));
    QCOMPARE(f.Text4->text(), QStringLiteral("#2 / 0"));
    for (int k = 1; k < vostrel::kChannelCount; ++k)
        QCOMPARE(f.Text2[k]->text(), QStringLiteral("0"));
    QCOMPARE(f.Text2[0]->text(), QString());
    // The unused record has zeros as values but no raw line, so this box stays empty.
    QCOMPARE(f.Text1->text(), QString());
}

// Record 1000 is the last one that can be displayed. Beyond it the counter still follows the bar,
// but the value boxes must be left alone.
void TestForm1::positionBeyondTheStoreBeforeAnyPaste()
{
    Form1 &f = *m_form;
    f.HScroll1->setValue16(1000);
    // This display overwrites the value boxes, so the marker text below has to be set after it.
    QCOMPARE(f.Text4->text(), QStringLiteral("#1000 / 0"));
    f.Text2[1]->setText(QStringLiteral("kept")); // stands in for what was shown
    f.HScroll1->setValue16(1001);
    QCOMPARE(f.Text4->text(), QStringLiteral("#1001 / 0"));
    QCOMPARE(f.Text2[1]->text(), QStringLiteral("kept"));
    QTest::keyClick(f.HScroll1, Qt::Key_End); // the user's way to the end of the bar
    QCOMPARE(f.Text4->text(), QStringLiteral("#32767 / 0"));
    QCOMPARE(f.Text2[1]->text(), QStringLiteral("kept"));

    // The first paste brings the position back into the store.
    f.Text3->setPlainText(joinLines(1, 3));
    // The position was 32767 and is cut to the new frame count, 3.
    QCOMPARE(f.Text4->text(), QStringLiteral("#3 / 3"));
}

void TestForm1::channelZero()
{
    Form1 &f = *m_form;
    f.Text3->setPlainText(joinLines(1, 3));
    // The button lies outside the window, where a mouse click cannot reach it, so its handler is
    // called directly.
    f.Option1_Click(0);
    QCOMPARE(f.Frame3->title(), QStringLiteral("Data Frame Mark"));
    QCOMPARE(baseOf(f.Text2[0]), kYellow);
    QCOMPARE(baseOf(f.Text2[8]), kWhite);
    QCOMPARE(f.MSChart1->rowCount(), 3);
    for (int r = 1; r <= 3; ++r)
        QCOMPARE(f.MSChart1->dataText(r), QStringLiteral("0"));
    QCOMPARE(f.Text2[0]->text(), QString()); // never written
}

void TestForm1::moreThan1000FrameLines()
{
    Form1 &f = *m_form;
    f.Text3->setPlainText(joinLines(1, 1001));
    QCOMPARE(f.module().store->FrameCount(), 1000);
    QCOMPARE(f.Text4->text(), QStringLiteral("#1 / 1000"));
    QCOMPARE(f.Label2->text(), QStringLiteral("Only the first 1000 frames are shown"));
    QCOMPARE(f.MSChart1->rowCount(), 1000);

    // A later paste that keeps every frame line takes the message back.
    f.Text3->setPlainText(joinLines(1, 10));
    QCOMPARE(f.Label2->text(), QString());
    QCOMPARE(f.Text4->text(), QStringLiteral("#1 / 10"));

    // Another message shown since stays.
    f.Text3->setPlainText(joinLines(1, 1001));
    f.MnuWriteTextfile_Click();
    const QString report = f.Label2->text();
    QVERIFY(report.endsWith(QStringLiteral(" has been written")));
    f.Text3->setPlainText(joinLines(1, 10));
    // The paste of 10 frames fits, yet the report stays because it had replaced the limit message.
    QCOMPARE(f.Label2->text(), report);
}

// Each key press is parsed on its own, so the line becomes a frame with its last character and
// stops being one with the next.
void TestForm1::typingMakesAndBreaksAFrame()
{
    Form1 &f = *m_form;
    const QString frame = QString::fromStdString(fx::kExampleLine);
    f.Text3->setFocus();
    QTest::keyClicks(f.Text3, frame.left(frame.size() - 1));
    QCOMPARE(f.Text4->text(), QStringLiteral("#1 / 0"));
    // The bar already stood at 1, so a parse without frames writes the counter but leaves the
    // value boxes empty.
    QCOMPARE(f.Text2[8]->text(), QString());
    QTest::keyClicks(f.Text3, frame.right(1));
    QCOMPARE(f.Text4->text(), QStringLiteral("#1 / 1"));
    const QStringList shown{"140",   "8.12", "8.05", "5",  "5.12", "53.5", "130",
                            "172.5", "23",   "-15",  "18", "-6",   "37"};
    // The list starts with channel 1, hence k - 1: channel 8 is compared with shown[7], "172.5".
    for (int k = 1; k < vostrel::kChannelCount; ++k)
        QCOMPARE(f.Text2[k]->text(), QString(shown[k - 1]).replace('.', QLocale().decimalPoint()));
    QTest::keyClicks(f.Text3, QStringLiteral("x"));
    QCOMPARE(f.Text4->text(), QStringLiteral("#1 / 0"));
    QCOMPARE(f.Text2[8]->text(), text(172.5)); // no frame: values stay
    QTest::keyClick(f.Text3, Qt::Key_Backspace);
    QCOMPARE(f.Text4->text(), QStringLiteral("#1 / 1"));
}

void TestForm1::lineBreaksAndCharactersOfThePasteBox_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<int>("frames");

    const QString f = QString::fromStdString(fx::kExampleNormalised);
    QTest::newRow("CR LF") << f + "\r\n" + f << 2;
    QTest::newRow("LF only") << f + "\n" + f << 2;
    QTest::newRow("CR only") << f + "\r" + f << 2;
    QTest::newRow("trailing line break") << f + "\n" << 1;
    QTest::newRow("line separator U+2028") << f + QChar(0x2028) + f << 2;
    // The non-breaking space takes the place of whatever follows the first 59 characters, and the
    // line still counts as a frame.
    QTest::newRow("non-breaking space is a character") << f.left(59) + QChar(0xA0) << 1;
    // Plain spaces after a frame are accepted, as longRawLineIsKeptWhole shows, but a non-breaking
    // space must not be treated like them.
    QTest::newRow("non-breaking space added") << f + QChar(0xA0) << 0;
    QTest::newRow("tab is a character") << "\t" + f << 0;
}

void TestForm1::lineBreaksAndCharactersOfThePasteBox()
{
    QFETCH(QString, pasted);
    QFETCH(int, frames);

    Form1 &f = *m_form;
    // The text takes the clipboard route so that the paste handling of the box is part of the
    // test; setPlainText would bypass it.
    QApplication::clipboard()->setText(pasted);
    f.Text3->setFocus();
    QTest::keyClick(f.Text3, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(f.module().store->FrameCount(), frames);
}

void TestForm1::scrollBarByKeyboardAndTrack()
{
    Form1 &f = *m_form;
    f.Text3->setPlainText(joinLines(1, 5));
    QTest::keyClick(f.HScroll1, Qt::Key_End);
    QCOMPARE(f.Text4->text(), QStringLiteral("#5 / 5"));
    // At the maximum a further step changes nothing: the bar neither wraps nor passes the last
    // frame.
    QTest::keyClick(f.HScroll1, Qt::Key_Right);
    QCOMPARE(f.Text4->text(), QStringLiteral("#5 / 5"));
    // A click on the track beside the thumb moves by one frame.
    const QRect bar = f.HScroll1->rect();
    // The thumb stands at the right end after the End key, so a point 20 pixels from the left lies
    // on the track beside it.
    QTest::mouseClick(f.HScroll1, Qt::LeftButton, {}, QPoint(bar.left() + 20, bar.center().y()));
    QCOMPARE(f.Text4->text(), QStringLiteral("#4 / 5"));
    QCOMPARE(f.Text1->text(), QString::fromStdString(fx::numberedFrame(4)));
    QTest::mouseClick(f.HScroll1, Qt::LeftButton, {}, QPoint(bar.left() + 3, bar.center().y()));
    QCOMPARE(f.Text4->text(), QStringLiteral("#3 / 5"));
}

// The user can move the mark but not remove it: a click on another button takes it over, and a
// second click on the same one leaves it.
void TestForm1::optionButtonsStayExclusiveForTheUser()
{
    Form1 &f = *m_form;
    f.Text3->setPlainText(joinLines(1, 2));
    QTest::mouseClick(f.Option1[1], Qt::LeftButton);
    QTest::mouseClick(f.Option1[13], Qt::LeftButton);
    QVERIFY(f.Option1[13]->isChecked());
    QVERIFY(!f.Option1[1]->isChecked());
    QCOMPARE(f.Frame3->title(), QStringLiteral("+X Solar Array Temperature"));
    QTest::mouseClick(f.Option1[13], Qt::LeftButton); // a marked button stays marked
    QVERIFY(f.Option1[13]->isChecked());

    // Channel 0 is a group of its own, but selecting it still unmarks the others.
    f.Option1_Click(0);
    QVERIFY(!f.Option1[13]->isChecked());
    QCOMPARE(f.Frame3->title(), QStringLiteral("Data Frame Mark"));
    QTest::mouseClick(f.Option1[2], Qt::LeftButton);
    QVERIFY(f.Option1[2]->isChecked());
}

void TestForm1::fileExitClosesTheWindow()
{
    Form1 &f = *m_form;
    QVERIFY(f.isVisible());
    f.MnuFileExit->trigger();
    QVERIFY(!f.isVisible());
    // With this setting Qt ends the application when its last window closes, so closing the window
    // is enough for the menu entry.
    QVERIFY(QGuiApplication::quitOnLastWindowClosed());
}

void TestForm1::decimalCommaOfTheUsersLocale()
{
    const QLocale saved;
    // The form from init() was built under the earlier locale, so the test builds its own after
    // the switch.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        QTemporaryDir dir;
        // Declared after the directory and therefore destroyed before it; the block ends both
        // before the default locale is restored.
        Form1 f(dir.path());
        f.Text3->setPlainText(QString::fromStdString(fx::kExampleLine));
        QCOMPARE(f.Text2[2]->text(), QStringLiteral("8,12"));
        QCOMPARE(f.Text2[8]->text(), QStringLiteral("172,5"));
        // The chart writes its values with the same separator.
        QCOMPARE(f.MSChart1->dataText(1), QStringLiteral("172,5"));
        // The number itself does not depend on the separator used in the text.
        QCOMPARE(f.MSChart1->dataValue(1), 172.5);
    }
    QLocale::setDefault(saved);
}

// The events go to the viewport, where a text edit receives its drags. The drop is sent regardless
// of the answer to the enter event, so refusing just the first would not pass.
void TestForm1::droppedTextIsRefused()
{
    Form1 &f = *m_form;
    QMimeData data;
    data.setText(QString::fromStdString(fx::kExampleLine));
    const QPoint at = f.Text3->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.Text3->viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.Text3->viewport(), &drop);
    QCOMPARE(f.Text3->toPlainText(), QString());
    // An empty counter shows that no parse ran at all; even a parse without frames would have
    // written "#1 / 0".
    QCOMPARE(f.Text4->text(), QString());
}

// In Qt's text edits Shift+Enter inserts a line separator, U+2028, instead of starting a new
// paragraph, and the parser must still see two lines.
void TestForm1::shiftEnterStartsALine()
{
    Form1 &f = *m_form;
    const QString frame = QString::fromStdString(fx::kExampleNormalised);
    f.Text3->setFocus();
    QTest::keyClicks(f.Text3, frame);
    QTest::keyClick(f.Text3, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(f.Text3, frame);
    QCOMPARE(f.Text4->text(), QStringLiteral("#1 / 2"));
}

void TestForm1::longRawLineIsKeptWhole()
{
    Form1 &f = *m_form;
    // The line is longer than 32767 characters, the default limit of a QLineEdit; a box left at
    // that limit would cut the raw line.
    const QString line = QString::fromStdString(fx::kExampleNormalised) + QString(40000, ' ');
    f.Text3->setPlainText(line);
    QCOMPARE(f.Text4->text(), QStringLiteral("#1 / 1"));
    QCOMPARE(f.Text1->text(), line);
}

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
