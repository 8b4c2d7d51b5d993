/*
 * Drives Form1 and its Info window through Qt Test: how the window opens and closes, what it
 * shows, and that its link-like labels stay inert. Before a test runs, init() shows a new Form1 on
 * a temporary directory; afterwards cleanup() destroys it and waits until no Info is left. Tests
 * reach the window through openInfo(), which fires the menu action and then asks the form for it.
 * The free helpers scan the application's top-level widgets, so a window left over from one test
 * would upset the counts in the next. Tests about ending the program run a real event loop through
 * runProgram().
 */
#include "artwork.h"
#include "chartcontrol.h"
#include "form1.h"
#include "framefixtures.h"
#include "framescrollbar.h"
#include "info.h"
#include "optionbutton.h"
#include "pastebox.h"

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <set>

namespace {

// Hidden windows count as well, since visibility is not asked. An Info that has been closed but
// not yet destroyed is therefore still found, which is what cleanup() relies on.
QList<Info *> infoWindows()
{
    QList<Info *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *info = qobject_cast<Info *>(w))
            found << info;
    }
    return found;
}

// Takes visible top-level widgets of whatever class, so a stray popup or message box shows up here
// too.
QList<QWidget *> visibleWindows()
{
    QList<QWidget *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            found << w;
    }
    return found;
}

// A set makes two snapshots comparable whatever order Qt lists the widgets in. The pointers are
// compared only, never followed, so a widget may be gone by then.
std::set<QWidget *> topLevels()
{
    // Both iterators must come from the same list; two calls to topLevelWidgets() would return two
    // separate ones.
    const QWidgetList all = QApplication::topLevelWidgets();
    return {all.begin(), all.end()};
}

// Maps object name to text for labels at any depth, so Label2 inside Frame1 is included. Two
// labels with the same name would share one entry, the later one winning.
QMap<QString, QString> labelTexts(const Info *info)
{
    QMap<QString, QString> texts;
    for (const QLabel *label : info->findChildren<QLabel *>())
        texts.insert(label->objectName(), label->text());
    return texts;
}

// Three frame lines as a listener pastes them, with the raw line each frame keeps.
QStringList frameLines()
{
    QStringList lines;
    // Frame numbers start at 1 and list indexes at 0, so frame 2 is found at lines[1].
    for (int i = 1; i <= 3; ++i)
        lines << QString::fromStdString(vostrel::fixtures::numberedFrame(i));
    return lines;
}

} // namespace

// Records links the program tries to open, instead of a browser or mail client.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // QDesktopServices calls this by the name given to setUrlHandler(), through the meta-object.
    // It has to remain a slot called "open" that takes a QUrl.
    void open(const QUrl &url) { opened << url; }
};

class TestInfo : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each test function, and around each data row of
    // the functions that have a _data() partner.
    void init();
    void cleanup();

    void twoClicksGiveOneWindow();
    void versionLineCentredInFrame();
    void loadStepTexts();
    void reopeningLoadsAgain();
    void mainWindowWorksWhileOpen();
    void exitClosesBoth();
    void closingMainWindowLeavesInfoOpen();
    void fixedSizeWithCloseBoxOnly();
    void announcedAsADialog();
    void labels_data();
    void labels();
    void textsFit_data();
    void textsFit();
    void pictureAndFrame();
    void linksDoNothing_data();
    void linksDoNothing();
    void artwork();

private:
    // Returns whatever the form reports, which may be null; callers check it before use.
    Info *openInfo();
    static int runProgram(const std::function<void()> &step);

    // Declared before m_form so that it is destroyed after it: the form never outlives its
    // directory. cleanup() resets the two in the same order.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Form1> m_form;
};

void TestInfo::init()
{
    // A directory of its own keeps files written there during one test from reaching the next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_form = std::make_unique<Form1>(m_dir->path());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestInfo::cleanup()
{
    m_form.reset();
    m_dir.reset();
    // Destroying an Info may need the event loop, so this keeps processing events until the list
    // is empty or the time limit is reached.
    QTRY_VERIFY(infoWindows().isEmpty());
}

Info *TestInfo::openInfo()
{
    // Goes through the menu action, as a user's click would, so the form's own handling decides
    // whether a window is created or reused.
    m_form->MnuInfo->trigger();
    return m_form->infoWindow();
}

void TestInfo::twoClicksGiveOneWindow()
{
    Info *first = openInfo();
    QVERIFY(first);
    QVERIFY(QTest::qWaitForWindowExposed(first));
    // A second click only brings the window to the front: no new window, no new load.
    first->Label2->setText(QStringLiteral("marker"));
    Info *second = openInfo();
    QCOMPARE(second, first);
    QCOMPARE(infoWindows().size(), 1);
    QVERIFY(first->isVisible());
    // A second load would have put the version line back into Label2 and wiped out the marker.
    QCOMPARE(first->Label2->text(), QStringLiteral("marker"));
}

void TestInfo::versionLineCentredInFrame()
{
    const Info *info = openInfo();
    QVERIFY(info);
    const auto *label = info->findChild<QLabel *>(QStringLiteral("Label2"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Version 0.1    (15 Nov 2016)"));
    QVERIFY(label->alignment() & Qt::AlignHCenter);
    const auto *frame = info->findChild<QGroupBox *>(QStringLiteral("Frame1"));
    QVERIFY(frame);
    // The margin check below needs this: a child's geometry is measured from its parent, so left()
    // counts from the frame's edge only if the frame is the parent.
    QCOMPARE(label->parentWidget(), frame);
    QVERIFY(frame->title().isEmpty());
    // The label spans the frame with equal margins, so the line sits in the frame's middle.
    QCOMPARE(label->geometry().left(), frame->width() - label->geometry().right() - 1);
}

void TestInfo::loadStepTexts()
{
    const Info *info = openInfo();
    QVERIFY(info);
    const QString disclaimer = info->Label11->text();
    QVERIFY(disclaimer.startsWith(QStringLiteral("THE SOFTWARE IS PROVIDED")));
    // Equal to its own upper-case form means that the text holds no lower-case letter.
    QCOMPARE(disclaimer, disclaimer.toUpper());
    // The exact length catches a dropped or doubled word without repeating the whole text here.
    QCOMPARE(disclaimer.size(), 485);
    QCOMPARE(info->Label1->text(), QStringLiteral("Vostrel"));
    QCOMPARE(info->Label8->text(), QStringLiteral("QX9QX"));
    QCOMPARE(info->Label6->text(), QStringLiteral("Homepage:"));
    QCOMPARE(info->Label7->text(), QStringLiteral("e-mail:"));
    QVERIFY(info->Label4->text().contains(QStringLiteral("example.org")));
    QVERIFY(info->Label5->text().endsWith(QStringLiteral("@example.org")));
    QVERIFY(!info->Label3->text().isEmpty());
    QVERIFY(!info->Label10->text().isEmpty());
}

void TestInfo::reopeningLoadsAgain()
{
    // The window is destroyed once closed, and a QPointer turns null when that happens, where a
    // plain pointer would dangle.
    QPointer<Info> first = openInfo();
    QVERIFY(first);
    QVERIFY(QTest::qWaitForWindowExposed(first));
    // Taken before the edit below, so it holds the texts exactly as loading left them.
    const QMap<QString, QString> before = labelTexts(first);
    first->Label2->setText(QStringLiteral("changed")); // the next window must not inherit this

    QVERIFY(first->close());
    QTRY_VERIFY(first.isNull()); // closing discards the window
    // The form must forget the closed window too; otherwise the next click would reach for a
    // destroyed object.
    QVERIFY(!m_form->infoWindow());

    const Info *second = openInfo();
    QVERIFY(second);
    QVERIFY(second->isVisible());
    QCOMPARE(infoWindows().size(), 1);
    QCOMPARE(labelTexts(second), before);
}

void TestInfo::mainWindowWorksWhileOpen()
{
    const Info *info = openInfo();
    QVERIFY(info);
    const QStringList lines = frameLines();
    // Pasting three frames selects the first one, so the position reads "#1 / 3" and Text1 shows
    // lines[0].
    m_form->Text3->setPlainText(lines.join(QLatin1Char('\n')));
    QCOMPARE(m_form->Text4->text(), QStringLiteral("#1 / 3"));
    QCOMPARE(m_form->Text1->text(), lines[0]);
    QCOMPARE(m_form->Frame3->title(), QStringLiteral("Bus Current"));

    // Moving the scroll bar selects the frame: value 2 is the second frame, which is lines[1].
    m_form->HScroll1->setValue16(2);
    QCOMPARE(m_form->HScroll1->Value(), 2);
    QCOMPARE(m_form->Text4->text(), QStringLiteral("#2 / 3"));
    QCOMPARE(m_form->Text1->text(), lines[1]);

    OptionButton *battery = m_form->Option1[3];
    // Clicks 6 pixels from the left edge at half height, instead of the widget's centre, which is
    // mouseClick's default.
    QTest::mouseClick(battery, Qt::LeftButton, {}, QPoint(6, battery->height() / 2));
    QCOMPARE(m_form->Frame3->title(), QStringLiteral("Battery Voltage"));
    // One chart row for each of the three pasted frames.
    QCOMPARE(m_form->MSChart1->rowCount(), 3);

    QVERIFY(info->isVisible());
    QCOMPARE(infoWindows().size(), 1);
}

// Runs the application's event loop with the given first step; returns the exit
// code, or -1 when the program did not end within a few seconds.
int TestInfo::runProgram(const std::function<void()> &step)
{
    // Lives on the stack, so it is destroyed on return and cannot end a later event loop.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(-1); });
    watchdog.start(5000);
    // A zero timer fires only once exec() is processing events. Run directly, a step that quits
    // the program would act before the loop exists and have no effect.
    QTimer::singleShot(0, qApp, step);
    return QApplication::exec();
}

void TestInfo::exitClosesBoth()
{
    QPointer<Info> info = openInfo();
    QVERIFY(info);
    QVERIFY(QTest::qWaitForWindowExposed(info));
    // Code 0 tells a normal exit from the watchdog's -1.
    QCOMPARE(runProgram([this] { m_form->MnuFileExit->trigger(); }), 0);
    // m_form still owns the form object at this point; it is only no longer visible.
    QVERIFY(visibleWindows().isEmpty());
    QTRY_VERIFY(info.isNull());
}

void TestInfo::closingMainWindowLeavesInfoOpen()
{
    // The test rests on this setting. Without it, closing the last window would not end the loop,
    // and runProgram() would return -1.
    QVERIFY(QGuiApplication::quitOnLastWindowClosed());
    QPointer<Info> info = openInfo();
    QVERIFY(info);
    QVERIFY(QTest::qWaitForWindowExposed(info));
    // Qt leaves windows that have a parent out of account when it looks for the last open one. As
    // a child of the form, Info would not keep the program running.
    QVERIFY(!info->parent());

    // The main window closes first; the program must keep running until Info closes too.
    bool infoShownAlone = false;
    // Both flags start at the failing value, so the test also fails if the inner step never runs.
    bool endedEarly = true;
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    const int code = runProgram([&] {
        m_form->close();
        // Put off to a later turn of the loop, so that a quit set off by closing the form would
        // have had its chance to show. With info as context, the step is dropped if Info is
        // destroyed first.
        QTimer::singleShot(0, info, [&] {
            infoShownAlone = !m_form->isVisible() && info->isVisible()
                             && visibleWindows() == QList<QWidget *>{info.data()};
            // Read before Info closes, while a signal would still be one too early.
            endedEarly = lastClosed.count() > 0;
            info->close();
        });
    });
    QCOMPARE(code, 0);
    QVERIFY(infoShownAlone);
    QVERIFY(!endedEarly);
    // Exactly one signal, and as none had come before Info closed, it belongs to that close.
    QCOMPARE(lastClosed.count(), 1);
    QTRY_VERIFY(info.isNull());
}

void TestInfo::fixedSizeWithCloseBoxOnly()
{
    const Info *info = openInfo();
    QVERIFY(info);
    QCOMPARE(info->windowTitle(), QStringLiteral("Info"));
    // Size, minimum and maximum all agree, so the user cannot resize the window.
    QCOMPARE(info->size(), QSize(645, 300));
    QCOMPARE(info->minimumSize(), QSize(645, 300));
    QCOMPARE(info->maximumSize(), QSize(645, 300));
    const Qt::WindowFlags flags = info->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(info->isWindow());
}

void TestInfo::announcedAsADialog()
{
    Info *info = openInfo();
    QVERIFY(info);
    QVERIFY(QTest::qWaitForWindowExposed(info));
    const QAccessibleInterface *a = QAccessible::queryAccessibleInterface(info);
    QVERIFY(a);
    QCOMPARE(a->role(), QAccessible::Dialog); // a plain widget is announced as a panel
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Info"));
    // The dialog role is for assistive software only; the window must neither block the form nor
    // belong to it.
    QVERIFY(!info->isModal());
    QVERIFY(!info->parent());

    // Still a window of its own: Escape does not close it, the main window takes input.
    QTest::keyClick(info, Qt::Key_Escape);
    // A QDialog normally closes on Escape, so this holds only if Info handles the key differently.
    QVERIFY(info->isVisible());
    QCOMPARE(m_form->infoWindow(), info);
    m_form->Text3->setPlainText(QString::fromStdString(vostrel::fixtures::kExampleLine));
    QCOMPARE(m_form->Text4->text(), QStringLiteral("#1 / 1"));
}

// Each row's tag is the label's object name, which labels() uses to find the widget. The rectangle
// is relative to the container, the parent's object name.
void TestInfo::labels_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QString>("family");
    QTest::addColumn<double>("pointSize");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("horizontal");

    const QString window = QStringLiteral("Info");
    const QString sans = QStringLiteral("MS Sans Serif");
    const QColor black(0, 0, 0);
    const QColor blue(0, 0, 255);
    const int left = Qt::AlignLeft;
    // Places in pixels: the designer's twips divided by 15.
    QTest::newRow("Label1") << window << QRect(8, 8, 281, 25) << sans << 13.5 << false << false
                            << black << left;
    QTest::newRow("Label3") << window << QRect(8, 40, 217, 17) << sans << 8.25 << false << false
                            << black << left;
    QTest::newRow("Label10") << window << QRect(8, 56, 217, 17) << sans << 8.25 << false << false
                             << black << left;
    QTest::newRow("Label8") << window << QRect(8, 72, 49, 17) << sans << 8.25 << true << false
                            << black << left;
    // Measured inside Frame1, which stands at (8, 96), so in the window this label begins at (16,
    // 112).
    QTest::newRow("Label2") << QStringLiteral("Frame1") << QRect(8, 16, 209, 17) << sans << 8.25
                            << false << false << black << int(Qt::AlignHCenter);
    QTest::newRow("Label6") << window << QRect(8, 152, 57, 17) << sans << 8.25 << false << false
                            << black << left;
    // Blue and underlined like a link, in looks only; linksDoNothing() checks that clicking it has
    // no effect.
    QTest::newRow("Label4") << window << QRect(72, 152, 121, 17) << sans << 8.25 << false << true
                            << blue << left;
    QTest::newRow("Label7") << window << QRect(8, 168, 41, 17) << sans << 8.25 << false << false
                            << black << left;
    QTest::newRow("Label5") << window << QRect(72, 168, 121, 17) << sans << 8.25 << false << true
                            << blue << left;
    // Reaches to 8 + 633 = 641 across and 216 + 81 = 297 down, just inside the 645 x 300 window.
    QTest::newRow("Label11") << window << QRect(8, 216, 633, 81) << QStringLiteral("Arial") << 8.25
                             << false << false << QColor(128, 128, 128) << left;
}

void TestInfo::labels()
{
    QFETCH(QString, container);
    QFETCH(QRect, rect);
    QFETCH(QString, family);
    QFETCH(double, pointSize);
    QFETCH(bool, bold);
    QFETCH(bool, underline);
    QFETCH(QColor, colour);
    QFETCH(int, horizontal);

    const Info *info = openInfo();
    QVERIFY(info);
    const auto *label = info->findChild<QLabel *>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(label);
    QCOMPARE(label->parentWidget()->objectName(), container);
    QCOMPARE(label->geometry(), rect);

    const QFont font = label->font();
    // family() gives the name that was asked for, while QFontInfo gives the face really in use.
    // The two differ on a machine without the font, so they are checked separately.
    QCOMPARE(font.family(), family);
    // Where the face itself is missing, a metric-compatible one stands in.
    QStringList faces = QFont::substitutes(family);
    faces << family << QStringLiteral("Liberation Sans");
    QVERIFY2(faces.contains(QFontInfo(font).family()), qPrintable(QFontInfo(font).family()));
    QCOMPARE(font.pointSizeF(), pointSize);
    QCOMPARE(font.bold(), bold);
    QCOMPARE(font.underline(), underline);
    QVERIFY(!font.italic());
    QCOMPARE(label->palette().color(QPalette::WindowText), colour);
    // alignment() also carries vertical bits; the mask leaves just the horizontal part that the
    // column holds.
    QCOMPARE(int(label->alignment() & Qt::AlignHorizontal_Mask), horizontal);
    QVERIFY(label->wordWrap());

    QCOMPARE(label->palette().color(QPalette::Window), QColor(Qt::white));
    // Without this the white Window colour would sit in the palette and the label would not paint
    // it.
    QVERIFY(label->autoFillBackground());
}

void TestInfo::textsFit_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"Label1", "Label3", "Label10", "Label8", "Label2", "Label6", "Label4",
                             "Label7", "Label5", "Label11"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestInfo::textsFit()
{
    QFETCH(QString, name);
    const Info *info = openInfo();
    QVERIFY(info);
    const auto *label = info->findChild<QLabel *>(name);
    QVERIFY(label);
    QVERIFY(!label->text().isEmpty());
    // The area left for text after margins and frame, moved to the origin because only its size
    // matters.
    const QRect box(QPoint(0, 0), label->contentsRect().size());
    // With word wrap, text that is too long grows downwards, and a word wider than the box grows
    // sideways. boundingRect() may return more than the box it is given, which is how an overflow
    // shows.
    const QRect needed
        = QFontMetrics(label->font())
              .boundingRect(box, Qt::TextWordWrap | label->alignment(), label->text());
    QVERIFY2(needed.width() <= box.width() && needed.height() <= box.height(),
             qPrintable(QStringLiteral("needs %1 x %2 in %3 x %4")
                            .arg(needed.width())
                            .arg(needed.height())
                            .arg(box.width())
                            .arg(box.height())));
}

void TestInfo::pictureAndFrame()
{
    const Info *info = openInfo();
    QVERIFY(info);
    QCOMPARE(info->objectName(), QStringLiteral("Info"));
    QCOMPARE(info->palette().color(QPalette::Window), QColor(Qt::white));

    auto *frame = info->findChild<QGroupBox *>(QStringLiteral("Frame1"));
    QVERIFY(frame);
    QCOMPARE(frame->geometry(), QRect(8, 96, 225, 41));
    QCOMPARE(frame->palette().color(QPalette::Window), QColor(Qt::white));
    // Painted white inside its border, not only white in its palette.
    const QImage framePixels = frame->grab().toImage();
    // The two probes lie a few pixels inside opposite corners, clear of the border: (4, 8) and, in
    // a frame of 225 x 41, (220, 36).
    QCOMPARE(framePixels.pixelColor(4, 8), QColor(Qt::white));
    QCOMPARE(framePixels.pixelColor(frame->width() - 5, frame->height() - 5), QColor(Qt::white));

    const auto *image = info->findChild<QLabel *>(QStringLiteral("Image1"));
    QVERIFY(image);
    QCOMPARE(image->geometry(), QRect(296, 0, 350, 211));
    // Unscaled, so the pixmap has to match the label's 350 x 211 exactly to fill it.
    QVERIFY(!image->hasScaledContents());
    const QPixmap shown = image->pixmap();
    QCOMPARE(shown.size(), QSize(350, 211));
    QVERIFY(shown.toImage().isGrayscale());
    QCOMPARE(image->palette().color(QPalette::Window), QColor(Qt::white));
}

void TestInfo::linksDoNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("homepage") << QStringLiteral("Label4");
    QTest::newRow("e-mail") << QStringLiteral("Label5");
}

void TestInfo::linksDoNothing()
{
    QFETCH(QString, name);
    Info *info = openInfo();
    QVERIFY(info);
    QVERIFY(QTest::qWaitForWindowExposed(info));
    auto *label = info->findChild<QLabel *>(name);
    QVERIFY(label);
    // Plain text is never parsed for markup, so no clickable anchor can arise from the address.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY(!label->openExternalLinks());

    UrlRecorder recorder;
    const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"),
                              QStringLiteral("mailto")};
    for (const QString &scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    // Taken before the clicks, so that a window opened by them would make the sets differ.
    const std::set<QWidget *> before = topLevels();
    const QString text = label->text();

    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(4, label->height() / 2));
    // A double click would select a word if the text were selectable; hasSelectedText() below
    // looks for that.
    QTest::mouseDClick(label, Qt::LeftButton, {}, QPoint(4, label->height() / 2));
    QCoreApplication::processEvents();

    // Unset ahead of the checks, because a failing check returns at once and would leave handlers
    // pointing at the destroyed recorder.
    for (const QString &scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
    QVERIFY(recorder.opened.isEmpty());
    QCOMPARE(topLevels(), before);
    QCOMPARE(label->text(), text);
    QVERIFY(!label->hasSelectedText());
    QCOMPARE(m_form->infoWindow(), info);
}

void TestInfo::artwork()
{
    const QIcon icon = vostrel::windowIcon();
    QVERIFY(icon.availableSizes().contains(QSize(64, 64)));
    const QImage icon64 = icon.pixmap(QSize(64, 64)).toImage();
    QCOMPARE(icon64.size(), QSize(64, 64));
    QVERIFY(!icon64.hasAlphaChannel());
    QVERIFY(!icon64.isGrayscale());

    const QImage picture = vostrel::satellitePicture();
    QCOMPARE(picture.size(), QSize(350, 211));
    // One byte per pixel, with 0 black and 255 white. The scan below reads bytes as brightness and
    // depends on this.
    QCOMPARE(picture.format(), QImage::Format_Grayscale8);
    // A dark sky with a bright satellite in it: not a blank canvas.
    int darkest = 255;
    int brightest = 0;
    for (int y = 0; y < picture.height(); ++y) {
        // Fetched anew for each row because QImage pads rows to a multiple of four bytes: 350
        // pixels take 352.
        const uchar *row = picture.constScanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            darkest = std::min<int>(darkest, row[x]);
            brightest = std::max<int>(brightest, row[x]);
        }
    }
    QVERIFY2(darkest < 40 && brightest > 200,
             qPrintable(QStringLiteral("%1..%2").arg(darkest).arg(brightest)));

    // Both windows carry the same icon.
    const Info *info = openInfo();
    QVERIFY(info);
    // QIcon has no comparison of its own, so the rendered 64 x 64 pixels are compared.
    QCOMPARE(info->windowIcon().pixmap(QSize(64, 64)).toImage(), icon64);
    QCOMPARE(m_form->windowIcon().pixmap(QSize(64, 64)).toImage(), icon64);
}

// Widgets need a QApplication, which this macro creates before running the tests.
QTEST_MAIN(TestInfo)
#include "tst_info.moc"
