// The main window's side of the settings file, the report and the snapshot.

#include "filesupport.h"
#include "form1.h"
#include "framefixtures.h"
#include "framescrollbar.h"
#include "optionbutton.h"
#include "pastebox.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace vostrel::filesupport;
namespace fx = vostrel::fixtures;

namespace {

const QDate kFifthOfMarch(2017, 3, 5);

// Ends the last line with CR LF too: crlf({"a", ""}) gives "a", CR LF, CR LF. An empty entry
// therefore stands for a blank line, and the result can be compared byte for byte with a file.
QByteArray crlf(const QList<QByteArray> &lines)
{
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + "\r\n";
    return text;
}

// Shows a main window on folder with today fixed to 5 March 2017.
std::unique_ptr<Form1> openWindow(const QString &folder)
{
    auto form = std::make_unique<Form1>(folder);
    // The date goes into the snapshot's name, day first: 5 March 2017 gives rura2d_05032017.bmp.
    // Without a fixed date the expected names would change from day to day.
    form->setToday([] { return kFifthOfMarch; });
    form->show();
    // A window that does not reach the screen in time is destroyed here and null returned, so
    // callers check the result before they use it.
    return QTest::qWaitForWindowExposed(form.get()) ? std::move(form) : nullptr;
}

// A program folder nothing can be written into, even by root: a plain file stands in its place.
QString fileInPlaceOfFolder(const QTemporaryDir &dir)
{
    // A path such as plainfile/conf.ini cannot be created because its parent is no directory.
    // Permission bits would not do, since root passes them by. An empty result means that even the
    // plain file could not be written, so callers check for that first.
    const QString path = dir.filePath(QStringLiteral("plainfile"));
    return writeFile(path, "x") ? path : QString();
}

// Searches the application's top-level widgets, because the form offers no way to its message box
// here. A hidden box is passed over, so one that has been dismissed but not yet deleted counts as
// gone. Null means that no box is on screen.
QMessageBox *openMessageBox()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    }
    return nullptr;
}

} // namespace

// Each test makes its own folder and window, so nothing carries over from one to the next. Qt Test
// runs a slot once per row of the table filled by the slot with the same name and _data.
class TestForm1Files : public QObject
{
    Q_OBJECT

private slots:
    void settingsFromTheProgramFolder_data();
    void settingsFromTheProgramFolder();
    void reportOfTheFrameShown();
    void reportBeforeAnyPaste();
    void reportIntoAnUnwritableFolder();
    void snapshot_data();
    void snapshot();
    void snapshotIntoAnUnwritableFolder();
    void snapshotIntoAnUnwritableProgramFolder();
    void snapshotWithoutConverter();
    void twoSnapshotsOnOneDay();
    void converterOutlivesTheWindow_data();
    void converterOutlivesTheWindow();
};

// The button disappears in just one row, the one with a plain SCREENSHOT=no. Files that are
// missing, commented out, unreadable as settings or huge must leave the default, a visible button.
void TestForm1Files::settingsFromTheProgramFolder_data()
{
    QTest::addColumn<QByteArray>("conf"); // "-" for no file, "/" for a folder named conf.ini
    QTest::addColumn<bool>("button");

    QTest::newRow("no conf.ini") << QByteArray("-") << true;
    QTest::newRow("SCREENSHOT=no") << QByteArray("SCREENSHOT=no\r\n") << false;
    QTest::newRow("screenshot = Yes") << QByteArray(" screenshot = Yes \r\n") << true;
    QTest::newRow("commented out") << QByteArray("#SCREENSHOT=NO\r\n") << true;
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end. The eight bytes are three before the equals sign, the sign itself, one after it, CR, LF
    // and one more.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe=\x01\r\n\x80", 8) << true;
    QTest::newRow("empty") << QByteArray("") << true;
    QTest::newRow("a folder") << QByteArray("/") << true;
    // 50 << 20 is 52,428,800 bytes without a line break or an equals sign. The window has to open
    // in spite of it.
    QTest::newRow("50 MB of one line") << QByteArray(50 << 20, 'S') << true;
}

void TestForm1Files::settingsFromTheProgramFolder()
{
    QFETCH(QByteArray, conf);
    QFETCH(bool, button);

    QTemporaryDir dir;
    // The two markers are sorted out before anything is written. The "empty" row reaches the last
    // branch and makes a file of no bytes, which is a different case from having no file.
    if (conf == "/")
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("conf.ini")));
    else if (conf != "-")
        QVERIFY(writeFile(dir.filePath(QStringLiteral("conf.ini")), conf));
    const auto form = openWindow(dir.path());
    QVERIFY(form);
    QCOMPARE(form->Command1->isVisible(), button);
    // The path is expected in the rows without a file as well: it says where the settings would
    // be, not that they were found.
    QCOMPARE(form->module().ConfigPath, QDir::toNativeSeparators(dir.filePath("conf.ini")));
    // No row sets IMAGE_PATH, so the program folder is the default. The separator at its end
    // matters because file names are joined straight onto this text.
    QCOMPARE(QString::fromStdString(form->module().ImagePath),
             QDir::toNativeSeparators(dir.path() + QLatin1Char('/')));
    // The snapshot buffer covers the client area, shown or not.
    QCOMPARE(form->snapshotBuffer().size(), QSize(760, 551));
}

void TestForm1Files::reportOfTheFrameShown()
{
    QTemporaryDir dir;
    const auto form = openWindow(dir.path());
    QVERIFY(form);
    // The second line is the example frame whose values the expected report lists; the first is
    // there so that the scroll bar has somewhere else to stand.
    form->Text3->setPlainText(QString::fromStdString(fx::numberedFrame(1)) + "\n"
                              + QString::fromStdString(fx::kExampleLine));
    QTest::keyClick(form->HScroll1, Qt::Key_Right);      // the report follows the scroll bar
    QTest::mouseClick(form->Option1[3], Qt::LeftButton); // not the charted channel

    // An existing report has to be replaced, not added to. The comparison of the whole file below
    // would show any remains of this text.
    QVERIFY(writeFile(dir.filePath("zov2i_tlm.txt"), "an older, longer report\r\n\r\n\r\n"));
    form->MnuWriteTextfile->trigger();

    const QString path = QDir::toNativeSeparators(dir.filePath("zov2i_tlm.txt"));
    QCOMPARE(form->Label2->text(), path + " has been written");
    // Names are padded to 32 characters and values to 10, so 140 is followed by seven blanks. The
    // blanks at the line ends belong to the file as well. Thirteen channels in pairs leave the
    // last one a row to itself, without the dividing bar.
    const QByteArray expected = crlf({
        "Vostrel   written by the Vostrel developers",
        "========================================================",
        "",
        "CAS2T FTFT A4T D1U D0E E0T E1U ATB U6T V4E 1U3 0AE 1AD 0T6 1V7 AUVE BDNT AUVE",
        "",
        "PA RF Output Power              140       V          |  Bus Voltage                     "
        "8.12      V       ",
        "Battery Voltage                 8.05      V          |  Beacon Voltage                  5 "
        "        V       ",
        "Transponder Voltage             5.12      V          |  Transponder Current             "
        "53.5      mA      ",
        "Beacon Current                  130       mA         |  Bus Current                     "
        "172.5     mA      ",
        "OBC Temperature                 23        C          |  Antenna Temperature             "
        "-15       C       ",
        "Battery Temperature             18        C          |  -X Solar Array Temperature      "
        "-6        C       ",
        "+X Solar Array Temperature      37        C         ",
    });
    QCOMPARE(readFile(path), expected);
}

// Without a decoded frame the report keeps its full layout: the frame's line holds the text Text1
// starts with, and the values are ten blanks.
void TestForm1Files::reportBeforeAnyPaste()
{
    QTemporaryDir dir;
    const auto form = openWindow(dir.path());
    QVERIFY(form);
    form->MnuWriteTextfile->trigger();
    const QList<QByteArray> lines = readFile(dir.filePath("zov2i_tlm.txt")).split('\n');
    // Five lines of heading and seven rows of values make twelve; the split at LF adds an empty
    // piece after the last one. It also leaves the CR at the end of the lines compared below.
    QCOMPARE(lines.size(), 13); // twelve lines, each ended by CR LF
    QCOMPARE(lines[3], QByteArray("Text1\r"));
    QCOMPARE(lines[5], "PA RF Output Power              " + QByteArray(10, ' ')
                           + "V          |  Bus Voltage                     " + QByteArray(10, ' ')
                           + "V       \r");
}

// The window has to open although its folder is a plain file. The fault shows when the report is
// written, as a status text naming the full path.
void TestForm1Files::reportIntoAnUnwritableFolder()
{
    QTemporaryDir dir;
    const QString folder = fileInPlaceOfFolder(dir);
    QVERIFY(!folder.isEmpty());
    const auto form = openWindow(folder);
    QVERIFY(form);
    form->MnuWriteTextfile->trigger();
    QCOMPARE(form->Label2->text(),
             QDir::toNativeSeparators(folder + "/zov2i_tlm.txt") + " could not be written");
}

void TestForm1Files::snapshot_data()
{
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QString>("prefix"); // IMAGE_PATH relative to the test folder; "" for none
    QTest::addColumn<bool>("converted");

    QTest::newRow("converted") << QByteArray("exit 0") << "" << true;
    QTest::newRow("converter fails") << QByteArray("exit 2") << "" << false;
    QTest::newRow("prefix with a blank") << QByteArray("exit 0") << "my snaps/" << true;
    // IMAGE_PATH is a plain prefix, not necessarily a folder: pass_ gives pass_rura2d_05032017.bmp
    // inside the test folder.
    QTest::newRow("prefix joined onto a name") << QByteArray("exit 0") << "pass_" << true;
}

void TestForm1Files::snapshot()
{
    QFETCH(QByteArray, action);
    QFETCH(QString, prefix);
    QFETCH(bool, converted);

    QTemporaryDir dir;
    QTemporaryDir bin;
    QVERIFY(writeStandIn(bin.path(), action));
    PathGuard path;
    path.putFirst(bin.path());
    QString imagePath = QDir::toNativeSeparators(dir.path() + QLatin1Char('/'));
    if (!prefix.isEmpty()) {
        imagePath += prefix;
        // Made in both rows with a prefix, though just "my snaps/" needs it. Saving does not
        // create a missing folder, as the next test shows.
        QDir(dir.path()).mkpath(QStringLiteral("my snaps"));
        QVERIFY(writeFile(dir.filePath("conf.ini"), "IMAGE_PATH=" + imagePath.toUtf8() + "\r\n"));
    }

    const auto form = openWindow(dir.path());
    QVERIFY(form);
    form->Text3->setPlainText(QString::fromStdString(fx::kExampleLine));
    QTest::mouseClick(form->Command1, Qt::LeftButton);

    const QString bmp = imagePath + "rura2d_05032017.bmp";
    const QString png = imagePath + "rura2d_05032017.png";
    QTRY_COMPARE(form->Label2->text(),
                 converted ? png + " converted and saved" : bmp + " could not be converted");
    QCOMPARE(recordedArguments(bin.path()), expectedArguments(bmp));

    const QImage picture(bmp);
    QCOMPARE(picture.size(), QSize(760, 551)); // the client area, no title or menu bar
    // The last pixel is (759, 550), so these two spots lie two pixels in from opposite corners.
    // Window grey at both shows that no frame or title bar got into the picture.
    QCOMPARE(QColor(picture.pixel(2, 2)), QColor(240, 240, 240));
    QCOMPARE(QColor(picture.pixel(757, 548)), QColor(240, 240, 240));
    // A converter that runs and fails is reported in the status text alone; the message box is for
    // one that cannot be found.
    QVERIFY(!openMessageBox());
}

void TestForm1Files::snapshotIntoAnUnwritableFolder()
{
    QTemporaryDir dir;
    QTemporaryDir bin;
    QVERIFY(writeStandIn(bin.path(), "exit 0"));
    PathGuard path;
    path.putFirst(bin.path());
    const QString prefix = dir.filePath("missing/");
    // The folder "missing" is not created, so saving has to fail. The setting has no line end here
    // and must be read all the same.
    QVERIFY(writeFile(dir.filePath("conf.ini"), "IMAGE_PATH=" + prefix.toUtf8()));

    const auto form = openWindow(dir.path());
    QVERIFY(form);
    QTest::mouseClick(form->Command1, Qt::LeftButton);
    QCOMPARE(form->Label2->text(), prefix + "rura2d_05032017.bmp could not be saved");
    // Nothing signals that a process was not started. The wait gives one started by mistake time
    // to leave its args.txt before the file's absence is checked.
    QTest::qWait(50);
    QVERIFY(!QFile::exists(bin.filePath("args.txt"))); // no converter started
    QVERIFY(!openMessageBox());
}

void TestForm1Files::snapshotIntoAnUnwritableProgramFolder()
{
    QTemporaryDir dir;
    const QString folder = fileInPlaceOfFolder(dir);
    QVERIFY(!folder.isEmpty());
    const auto form = openWindow(folder);
    QVERIFY(form);
    QTest::mouseClick(form->Command1, Qt::LeftButton);
    QCOMPARE(form->Label2->text(),
             QDir::toNativeSeparators(folder + "/rura2d_05032017.bmp") + " could not be saved");
    // Nothing else breaks: the window still decodes a paste.
    form->Text3->setPlainText(QString::fromStdString(fx::kExampleLine));
    QCOMPARE(form->Text4->text(), QStringLiteral("#1 / 1"));
}

void TestForm1Files::snapshotWithoutConverter()
{
    QTemporaryDir dir;
    QTemporaryDir emptyBin;
    PathGuard path;
    // PATH holds nothing but an empty folder, so a converter installed on the machine cannot be
    // found. The guard has to live until the second click is done.
    path.setOnly(emptyBin.path());

    const auto form = openWindow(dir.path());
    QVERIFY(form);
    QTest::mouseClick(form->Command1, Qt::LeftButton);

    const QString bmp = QDir::toNativeSeparators(dir.filePath("rura2d_05032017.bmp"));
    QTRY_VERIFY(openMessageBox());
    // The click has returned while the box is still open, so the box must not block its caller.
    // One run with exec() would hold the test up before it could press Ok.
    QMessageBox *box = openMessageBox();
    QCOMPARE(box->text(), QStringLiteral("nconvert.exe not found"));
    QCOMPARE(box->windowTitle(), QStringLiteral("Error"));
    QCOMPARE(box->icon(), QMessageBox::Information);
    QCOMPARE(form->Label2->text(), bmp + " saved");
    QVERIFY(QFile::exists(bmp));
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!openMessageBox());

    // One box per click.
    QTest::mouseClick(form->Command1, Qt::LeftButton);
    QTRY_VERIFY(openMessageBox());
    openMessageBox()->button(QMessageBox::Ok)->click();
    QCOMPARE(form->Label2->text(), bmp + " saved");
}

void TestForm1Files::twoSnapshotsOnOneDay()
{
    QTemporaryDir dir;
    QTemporaryDir bin;
    QVERIFY(writeStandIn(bin.path(), "exit 0"));
    PathGuard path;
    path.putFirst(bin.path());

    const auto form = openWindow(dir.path());
    QVERIFY(form);
    const QString bmp = QDir::toNativeSeparators(dir.filePath("rura2d_05032017.bmp"));
    // A spot inside the value box of channel 1: grey before the first paste, white after it.
    const QPoint inBox
        = form->Text2[1]->mapTo(form->centralWidget(), QPoint(3, form->Text2[1]->height() - 4));
    // The first picture has to be taken before the paste, as its grey value box is what tells it
    // from the second.
    QTest::mouseClick(form->Command1, Qt::LeftButton);
    QTRY_VERIFY(form->Label2->text().endsWith(" converted and saved"));
    // The spot was mapped to the central widget, whose coordinates are also those of the picture.
    QCOMPARE(QColor(QImage(bmp).pixel(inBox)), QColor(240, 240, 240));

    form->Text3->setPlainText(QString::fromStdString(fx::kExampleLine)); // the window changes
    QTest::mouseClick(form->Command1, Qt::LeftButton);
    // The click first sets the text to the BMP's name and " saved", so the ending left by the
    // first snapshot cannot satisfy this wait.
    QTRY_VERIFY(form->Label2->text().endsWith(" converted and saved"));
    QCOMPARE(QDir(dir.path()).entryList({"rura2d_*"}), QStringList{"rura2d_05032017.bmp"});
    QCOMPARE(QColor(QImage(bmp).pixel(inBox)), QColor(255, 255, 255)); // replaced by the second
}

void TestForm1Files::converterOutlivesTheWindow_data()
{
    QTest::addColumn<bool>("byMenu"); // File > Exit, or closing the window

    QTest::newRow("File > Exit") << true;
    QTest::newRow("window closed") << false;
}

void TestForm1Files::converterOutlivesTheWindow()
{
    QFETCH(bool, byMenu);

    QTemporaryDir dir;
    QTemporaryDir bin;
    // A slow converter: two seconds, then the PNG beside the BMP (its last argument).
    QVERIFY(writeStandIn(bin.path(), "for last; do :; done\n"
                                     "sleep 2\n"
                                     "cp \"$last\" \"${last%.bmp}.png\""));
    PathGuard path;
    path.putFirst(bin.path());

    auto form = openWindow(dir.path());
    QVERIFY(form);
    QTest::mouseClick(form->Command1, Qt::LeftButton);
    const QString bmp = QDir::toNativeSeparators(dir.filePath("rura2d_05032017.bmp"));
    const QString png = QDir::toNativeSeparators(dir.filePath("rura2d_05032017.png"));
    QCOMPARE(form->Label2->text(), bmp + " saved");
    // 300 ms is well within the script's two seconds. With no PNG yet, the converter is still at
    // work when the window closes.
    QTest::qWait(300);
    QVERIFY(!QFile::exists(png));
    if (byMenu)
        form->MnuFileExit->trigger();
    else
        form->close();
    QVERIFY(!form->isVisible());
    form.reset(); // the program's end takes its windows with it

    // Given ten seconds instead of the default five, since the script alone sleeps for two.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(png), 10000);
    // The PNG is a copy of the BMP under another name. QImage falls back on the content when the
    // suffix does not fit, so the size can still be read.
    QCOMPARE(QImage(png).size(), QSize(760, 551));
    QTest::qWait(500); // its end is noticed and the process object goes
}

QTEST_MAIN(TestForm1Files)
#include "tst_form1files.moc"
