// What the window shows of each pasted line (the paste box margin and its
// tooltips) and what the chart tells under the pointer; both lead to a frame.

#include "chartcontrol.h"
#include "form1.h"
#include "framefixtures.h"
#include "framescrollbar.h"
#include "linemargin.h"
#include "pastebox.h"

#include <QChart>
#include <QGraphicsTextItem>
#include <QHelpEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QToolTip>

#include <memory>

namespace fx = vostrel::fixtures;

namespace {

// Overwrites one character of a numbered frame at the 1-based position pos; the length stays as it
// was. pos must lie between 1 and the length of the line, since the index is not checked.
// damaged(4, 9, '7') changes index 8, the last letter of the marker, so the line begins CAS2TFTF7.
std::string damaged(int frame, int pos, char c)
{
    std::string line = fx::numberedFrame(frame);
    line[static_cast<size_t>(pos - 1)] = c;
    return line;
}

// Frames 1, 3, 5 (with an X in the bus voltage) and 6 among noise and near misses.
const QStringList kMixed = {
    QString::fromStdString(fx::numberedFrame(1)),
    QStringLiteral("VVV DE CAS2T = TLM"),
    QString::fromStdString(fx::numberedFrame(2).substr(0, 59)),
    QString::fromStdString(fx::numberedFrame(3)),
    QString::fromStdString(damaged(4, 9, '7')),
    QString::fromStdString(damaged(5, 15, 'X')),
    QString::fromStdString(fx::numberedFrame(6)),
    QString(),
};

// Both ends are included and no break follows the last line, so frames(1, 1002) fills exactly 1002
// lines of the box. With from greater than to the result is an empty string.
QString frames(int from, int to)
{
    QStringList lines;
    for (int i = from; i <= to; ++i)
        lines << QString::fromStdString(fx::numberedFrame(i));
    return lines.join(QLatin1Char('\n'));
}

// Takes the number of labels from lineChecks(), so a box without checked lines gives an empty list
// and not one empty label.
QStringList marginLabels(const PasteBox &box)
{
    QStringList labels;
    for (int i = 0; i < static_cast<int>(box.lineChecks().size()); ++i)
        labels << box.marginLabel(i);
    return labels;
}

// Scrolls the box to a paragraph and gives the middle of its first line, in viewport coordinates.
QPoint lineCentre(PasteBox &box, int block)
{
    // Counts paragraphs, not Shift+Enter lines. The callers join their lines with '\n', which
    // makes the paragraph number the same as the line number.
    QTextCursor cursor(box.document()->findBlockByNumber(block));
    box.setTextCursor(cursor);
    // Scrolling has to come before cursorRect(), because viewport coordinates change with the
    // scroll position. The callers also use the resulting y on the margin.
    box.ensureCursorVisible();
    return QPoint(box.viewport()->width() / 2, box.cursorRect(cursor).center().y());
}

// Sends the help event directly, without waiting for a hover delay, and returns the text then on
// show. An empty string means that no tooltip appeared.
QString toolTipAt(QWidget *widget, const QPoint &pos)
{
    QToolTip::hideText();
    // QToolTip::hideText() hides with a short delay. Without the wait, a tooltip from an earlier
    // call would still be visible and would be taken for the answer to this event. The text
    // returned on a timeout makes the caller's comparison fail readably.
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
        return QStringLiteral("(an earlier tooltip stays)");
    QHelpEvent event(QEvent::ToolTip, pos, widget->mapToGlobal(pos));
    QCoreApplication::sendEvent(widget, &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

} // namespace

class TestMarks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void marginAfterPaste();
    void marginWhileTyping();
    void marginBeyond1000Frames();
    void toolTips_data();
    void toolTips();
    void marginClickShowsTheFrame();
    void boxKeepsItsPlaceAndText();
    void chartReadoutAndClickWithDecimalComma();
    void frameTitleUnderItsAxisBeforeAnyPaste();
    void valueLabelsInTheValueTextForm();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Form1> m_form;
    QLocale m_savedLocale;
};

// Runs before each test function and each data row, so every one of them starts with a fresh
// window at frame 1. The German locale is set before the form is built; the expected texts with a
// decimal comma, such as 1,5, depend on it.
void TestMarks::init()
{
    m_savedLocale = QLocale();
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    m_dir = std::make_unique<QTemporaryDir>();
    m_form = std::make_unique<Form1>(m_dir->path());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestMarks::cleanup()
{
    // The form goes before the directory whose path it was given.
    m_form.reset();
    m_dir.reset();
    QLocale::setDefault(m_savedLocale);
}

void TestMarks::marginAfterPaste()
{
    Form1 &f = *m_form;
    QCOMPARE(marginLabels(*f.Text3), QStringList());
    f.Text3->setPlainText(kMixed.join(QLatin1Char('\n')));
    // One label per line: frames 1, 3, 5 and 6 are counted as 1 to 4, a near miss gets "!" without
    // a number, and noise and the empty line get nothing. "3!" is a frame that counts but has a
    // faulty field.
    QCOMPARE(marginLabels(*f.Text3), QStringList({"1", "", "!", "2", "!", "3!", "4", ""}));
    QCOMPARE(f.Text4->text(), QStringLiteral("#1 / 4"));
    QCOMPARE(f.Text3->currentFrame(), 1);
    f.HScroll1->setValue16(3);
    QCOMPARE(f.Text3->currentFrame(), 3);

    // Shift+Enter breaks count as lines, as for the frames.
    f.Text3->setPlainText(kMixed.mid(0, 4).join(QChar::LineSeparator));
    // A line separator does not start a new paragraph: one block holds four lines here, and the
    // margin still has to give four labels.
    QCOMPARE(f.Text3->document()->blockCount(), 1);
    QCOMPARE(marginLabels(*f.Text3), QStringList({"1", "", "!", "2"}));
    QCOMPARE(f.Text3->lineTip(2), QStringLiteral("59 characters; a frame has 60"));
}

void TestMarks::marginWhileTyping()
{
    Form1 &f = *m_form;
    const QString frame = QString::fromStdString(fx::kExampleLine);
    f.Text3->setFocus();
    // All but the last character are typed, which leaves the line one short of a frame. The next
    // key must turn "!" into "1" without any paste.
    QTest::keyClicks(f.Text3, frame.left(frame.size() - 1));
    QCOMPARE(marginLabels(*f.Text3), QStringList({"!"}));
    QCOMPARE(f.Text3->lineTip(0), QStringLiteral("59 characters; a frame has 60"));
    QTest::keyClicks(f.Text3, frame.right(1));
    QCOMPARE(marginLabels(*f.Text3), QStringList({"1"}));
    QCOMPARE(f.Text3->lineTip(0), QString());
    QTest::keyClick(f.Text3, Qt::Key_Return);
    QTest::keyClicks(f.Text3, QStringLiteral("vvv"));
    QCOMPARE(marginLabels(*f.Text3), QStringList({"1", ""}));
}

void TestMarks::marginBeyond1000Frames()
{
    Form1 &f = *m_form;
    // Two frames more than the 1000 that are shown. The margin numbers them all the same, so
    // labels 1001 and 1002 exist although no scroll position belongs to them.
    f.Text3->setPlainText(frames(1, 1002));
    const QStringList labels = marginLabels(*f.Text3);
    QCOMPARE(labels.size(), 1002);
    QCOMPARE(labels.at(999), QStringLiteral("1000"));
    QCOMPARE(labels.at(1001), QStringLiteral("1002"));
    QCOMPARE(f.Text3->margin()->width(), f.Text3->marginWidth());

    const QPoint last = lineCentre(*f.Text3, 1001);
    QCOMPARE(f.Text3->lineTip(1001),
             QStringLiteral("Frame 1002 is not shown: only the first 1000 frames are"));
    QCOMPARE(toolTipAt(f.Text3->viewport(), last), f.Text3->lineTip(1001));
    // Not clickable: the scroll bar stays.
    QTest::mouseClick(f.Text3->margin(), Qt::LeftButton, {}, QPoint(5, last.y()));
    QCOMPARE(f.HScroll1->Value(), 1);
    // Paragraph 999, counted from 0, is frame 1000: the last one a click can reach.
    const QPoint thousandth = lineCentre(*f.Text3, 999);
    QTest::mouseClick(f.Text3->margin(), Qt::LeftButton, {}, QPoint(5, thousandth.y()));
    QCOMPARE(f.HScroll1->Value(), 1000);
    QCOMPARE(f.Text4->text(), QStringLiteral("#1000 / 1000"));
}

void TestMarks::toolTips_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("overText");
    QTest::addColumn<QString>("overMargin");

    // Lines without a finding of their own show this general hint over the text; over the margin,
    // noise shows no tooltip at all.
    const QString box = QStringLiteral("copy and paste the telemetry here - one record per line");
    QTest::newRow("good frame") << 0 << box << QStringLiteral("Frame 1: click to show it");
    QTest::newRow("noise") << 1 << box << QString();
    QTest::newRow("59 characters") << 2 << QStringLiteral("59 characters; a frame has 60")
                                   << QStringLiteral("59 characters; a frame has 60");
    QTest::newRow("misheard marker") << 4 << QStringLiteral("begins CAS2TFTF7, not CAS2TFTFT")
                                     << QStringLiteral("begins CAS2TFTF7, not CAS2TFTFT");
    QTest::newRow("X in a field") << 5 << QStringLiteral("Bus Voltage: 03X \u2014 X is no digit")
                                  << QStringLiteral("Frame 3: click to show it\n"
                                                    "Bus Voltage: 03X \u2014 X is no digit");
}

void TestMarks::toolTips()
{
    QFETCH(int, line);
    QFETCH(QString, overText);
    QFETCH(QString, overMargin);

    Form1 &f = *m_form;
    f.Text3->setPlainText(kMixed.join(QLatin1Char('\n')));
    const QPoint at = lineCentre(*f.Text3, line);
    QCOMPARE(toolTipAt(f.Text3->viewport(), at), overText);
    QCOMPARE(toolTipAt(f.Text3->margin(), QPoint(5, at.y())), overMargin);
}

void TestMarks::marginClickShowsTheFrame()
{
    Form1 &f = *m_form;
    f.Text3->setPlainText(kMixed.join(QLatin1Char('\n')));
    // The paste shows frame 1, whose bus current is 1,5. The current grows by 1,5 with each frame
    // number, so the later clicks can be told apart by this box.
    QCOMPARE(f.Text2[8]->text(), QStringLiteral("1,5"));

    // Line 6 is frame 4; its values come through the scroll bar's change handling.
    QTest::mouseClick(f.Text3->margin(), Qt::LeftButton, {},
                      QPoint(5, lineCentre(*f.Text3, 6).y()));
    QCOMPARE(f.HScroll1->Value(), 4);
    QCOMPARE(f.Text4->text(), QStringLiteral("#4 / 4"));
    QCOMPARE(f.Text2[8]->text(), QStringLiteral("9"));
    QCOMPARE(f.Text1->text(), kMixed.at(6));
    QCOMPARE(f.Text3->currentFrame(), 4);

    // A frame with a faulty field is a frame; a near miss and noise lead nowhere.
    QTest::mouseClick(f.Text3->margin(), Qt::LeftButton, {},
                      QPoint(5, lineCentre(*f.Text3, 5).y()));
    QCOMPARE(f.HScroll1->Value(), 3);
    QCOMPARE(f.Text2[8]->text(), QStringLiteral("7,5"));
    // Noise, 59 characters, a wrong marker and the empty line: the bar must stay at 3, where the
    // click before the loop left it.
    for (const int line : {1, 2, 4, 7}) {
        QTest::mouseClick(f.Text3->margin(), Qt::LeftButton, {},
                          QPoint(5, lineCentre(*f.Text3, line).y()));
        QCOMPARE(f.HScroll1->Value(), 3);
    }
}

void TestMarks::boxKeepsItsPlaceAndText()
{
    Form1 &f = *m_form;
    const QRect geometry = f.Text3->geometry();
    const QString text = kMixed.join(QLatin1Char('\n'));
    f.Text3->setPlainText(text);
    // The second text has 1002 frames and 8 more lines, which needs wider numbers and a scroll
    // bar; neither may move the box or alter its text.
    f.Text3->setPlainText(frames(1, 1002) + QLatin1Char('\n') + text);
    QCOMPARE(f.Text3->geometry(), geometry);
    QCOMPARE(f.Text3->toPlainText(), frames(1, 1002) + QLatin1Char('\n') + text);
    // The margin lies inside the box, left of the text.
    const QRect margin = f.Text3->margin()->geometry();
    QVERIFY(f.Text3->rect().contains(margin));
    // QRect::right() is the last column inside the rectangle, so the text area has to begin one
    // column further, without gap or overlap.
    QCOMPARE(f.Text3->viewport()->geometry().left(), margin.right() + 1);
}

void TestMarks::chartReadoutAndClickWithDecimalComma()
{
    Form1 &f = *m_form;
    f.Text3->setPlainText(kMixed.join(QLatin1Char('\n')));
    ChartControl *chart = f.MSChart1;
    chart->flush();
    // The charted frames carry 1,5, 4,5, 7,5 and 9 mA: 22,5 divided by 4 gives the mean of 5,625.
    QCOMPARE(chart->summaryText(), QStringLiteral("min 1,5 mA   max 9 mA   mean 5,625 mA"));
    QVERIFY(chart->chart()->plotArea().contains(chart->summaryRect()));

    QCOMPARE(chart->readoutText(), QString());
    QTest::mouseMove(chart->viewport(), chart->pointPosition(3));
    // Row 3 is the third frame of the paste, made from number 5, hence 5 times 1,5. The comparison
    // is retried because the move may be handled a little later.
    QTRY_COMPARE(chart->readoutText(), QStringLiteral("frame 3: 7,5 mA"));
    QTest::mouseMove(chart->viewport(), chart->pointPosition(4) + QPoint(0, 30));
    QTRY_COMPARE(chart->readoutText(), QStringLiteral("frame 4: 9 mA")); // the nearest point

    QTest::mouseClick(chart->viewport(), Qt::LeftButton, {}, chart->pointPosition(2));
    QCOMPARE(f.HScroll1->Value(), 2);
    QCOMPARE(f.Text4->text(), QStringLiteral("#2 / 4"));
    QCOMPARE(f.Text2[8]->text(), QStringLiteral("4,5"));
    QCOMPARE(f.Text3->currentFrame(), 2);

    // Outside the plot: no readout, no move.
    QTest::mouseMove(chart->viewport(), QPoint(2, 2));
    QTRY_COMPARE(chart->readoutText(), QString());
    QTest::mouseClick(chart->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(f.HScroll1->Value(), 2);

    // Another channel: its unit and its statistics.
    f.Option1_Click(9);
    chart->flush();
    // The same four frames give -19, -17, -15 and -14, a sum of -65 and a mean of -16,25.
    QCOMPARE(chart->summaryText(), QStringLiteral("min -19 C   max -14 C   mean -16,25 C"));
    QTest::mouseMove(chart->viewport(), chart->pointPosition(1));
    QTRY_COMPARE(chart->readoutText(), QStringLiteral("frame 1: -19 C"));
}

void TestMarks::frameTitleUnderItsAxisBeforeAnyPaste()
{
    // The empty window has to come first, since both rounds use the same form.
    for (const bool pasted : {false, true}) {
        if (pasted)
            m_form->Text3->setPlainText(frames(1, 5));
        ChartControl *chart = m_form->MSChart1;
        chart->flush();
        QCoreApplication::processEvents();
        const QRectF plot = chart->chart()->plotArea();
        const QGraphicsTextItem *title = nullptr;
        // The title is looked up among the scene's items by its text; other visible text items,
        // such as labels, do not match.
        for (QGraphicsItem *item : chart->scene()->items()) {
            auto *text = dynamic_cast<QGraphicsTextItem *>(item);
            if (text && text->isVisible() && text->toPlainText() == QLatin1String("frame"))
                title = text;
        }
        QVERIFY(title);
        const QRectF at = title->sceneBoundingRect();
        // Scene y grows downwards, so a top at or beyond the bottom of the plot means that the
        // title lies below it.
        QVERIFY2(at.top() >= plot.bottom(), qPrintable(QStringLiteral("pasted %1").arg(pasted)));
        QVERIFY(std::abs(at.center().x() - plot.center().x()) < 5);
    }
}

void TestMarks::valueLabelsInTheValueTextForm()
{
    Form1 &f = *m_form;
    // Accepts 0, 12, -3 and 0,25, but neither leading zeros (01) nor a fraction ending in zero
    // (1,50).
    const QRegularExpression valueText(QStringLiteral("^-?(0|[1-9][0-9]*)(,[0-9]*[1-9])?$"));
    for (const int channel : {2, 8, 9}) {
        f.Text3->setPlainText(frames(1, 5));
        f.Option1_Click(channel);
        f.MSChart1->flush();
        const QStringList labels = f.MSChart1->valueAxisLabels();
        // Keeps the loop below from passing on an empty list.
        QVERIFY(labels.size() >= 3);
        for (const QString &label : labels)
            QVERIFY2(valueText.match(label).hasMatch(), qPrintable(label));
    }
    // The bus voltage of frames 1 to 5 lies between 0,07 and 0,35 V: tenths, with a comma.
    f.Option1_Click(2);
    f.MSChart1->flush();
    QVERIFY(f.MSChart1->valueAxisLabels().contains(QStringLiteral("0,1")));
}

QTEST_MAIN(TestMarks)
#include "tst_marks.moc"
