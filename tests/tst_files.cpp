// Settings file, text report and window snapshot.

#include "channels.h"
#include "filesupport.h"
#include "framefixtures.h"
#include "framestore.h"
#include "report.h"
#include "reportfile.h"
#include "settings.h"
#include "settingsfile.h"
#include "snapshotnames.h"
#include "snapshotter.h"
#include "valuetext.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace vostrel;
namespace fx = vostrel::fixtures;
using namespace vostrel::filesupport;

namespace {

// Copies nothing, so the array must outlive the view. The explicit size keeps NUL bytes inside the
// text, which some settings rows depend on.
std::string_view view(const QByteArray &bytes)
{
    return {bytes.constData(), static_cast<size_t>(bytes.size())};
}

QByteArray bytes(const std::string &text)
{
    return QByteArray::fromStdString(text);
}

// The last line gets its line end too, and an empty entry becomes a blank line.
QByteArray crlfLines(const QList<QByteArray> &lines)
{
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + "\r\n";
    return text;
}

// The even grey can be recognised again when the saved BMP is read back and one pixel is compared.
QImage greyImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(240, 240, 240));
    return image;
}

// Running converters are child objects of the Snapshotter. An empty list therefore means that none
// was started, or that the process object has already been deleted.
QList<QProcess *> converters(const Snapshotter &snapshotter)
{
    return snapshotter.findChildren<QProcess *>();
}

QString fromStd(const std::string &text)
{
    return QString::fromStdString(text);
}

// Names and units from the channel table, values as the value boxes show them.
std::array<ReportRow, kChannelCount> reportRows(const QStringList &values)
{
    // Channels count from 1, so row 0 stays empty and channel 1 takes the first entry of the list.
    // QStringList::value() gives an empty string past the end, which lets reportRows({}) stand for
    // a report with no values.
    std::array<ReportRow, kChannelCount> rows{};
    for (int n = 1; n < kChannelCount; ++n) {
        const auto k = static_cast<size_t>(n);
        rows[k].name = kChannels[k].name;
        rows[k].unit = kChannels[k].unit;
        rows[k].value = values.value(n - 1).toStdString();
    }
    return rows;
}

// The two heading lines and the blank line that open every expected report, put together once when
// the program starts.
const QByteArray kReportHead = crlfLines({
    "Vostrel   written by the Vostrel developers",
    "========================================================",
    "",
});

} // namespace

// Each test works in its own QTemporaryDir, so the order of the slots does not matter. The report
// and snapshot tests go through the real file system, and the snapshot tests run a small script in
// place of the real converter.
class TestFiles : public QObject
{
    Q_OBJECT

private slots:
    void parseSettings_data();
    void parseSettings();
    void readSettingsFile_data();
    void readSettingsFile();
    void fldigiSetting_data();
    void fldigiSetting();
    void padRight_data();
    void padRight();
    void report_data();
    void report();
    void reportWrittenTwiceIsReplaced();
    void reportUnwritable_data();
    void reportUnwritable();
    void snapshotNames_data();
    void snapshotNames();
    void converterArgumentList();
    void snapshot_data();
    void snapshot();
    void snapshotUnwritableFolder_data();
    void snapshotUnwritableFolder();
    void snapshotWithoutConverter();
    void twoSnapshotsOneDay();
    void endingWhileConverting();
};

// The parser starts from "/prog/" and a visible button, so a row that expects these two values
// says that its text changed nothing, or changed it back.
void TestFiles::parseSettings_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("imagePath");
    QTest::addColumn<bool>("button");

    const QByteArray def = "/prog/";
    QTest::newRow("empty text") << QByteArray() << def << true;
    QTest::newRow("comment changes nothing") << QByteArray("#SCREENSHOT=NO\r\n") << def << true;
    // Only a # in the first column makes a comment. Here it becomes part of the key, and the
    // result is the same because no key has that name.
    QTest::newRow("# after blanks is a key that matches nothing")
        << QByteArray("  #SCREENSHOT=NO\r\n") << def << true;
    // The NO line comes first on purpose. The button is visible by default, so without it this row
    // would also pass if "yes" were ignored.
    QTest::newRow("lower-case yes shows")
        << QByteArray("SCREENSHOT=NO\r\nSCREENSHOT=yes\r\n") << def << true;
    QTest::newRow("lower-case key, blanks around key, = and value")
        << QByteArray("SCREENSHOT=NO\r\n   screenshot  =   Yes   \r\n") << def << true;
    QTest::newRow("NO hides") << QByteArray("SCREENSHOT=NO\r\n") << def << false;
    // Only the word yes, in any case, shows the button; every other value hides it, even an empty
    // one.
    QTest::newRow("Y hides") << QByteArray("SCREENSHOT=Y\r\n") << def << false;
    QTest::newRow("empty value hides") << QByteArray("SCREENSHOT=\r\n") << def << false;
    QTest::newRow("blank value hides") << QByteArray("SCREENSHOT=   \r\n") << def << false;
    // Blanks around a value are cut off but a tab is not, so the value here is YES plus a tab and
    // does not match.
    QTest::newRow("tab after YES is kept and hides")
        << QByteArray("SCREENSHOT=YES\t\r\n") << def << false;
    QTest::newRow("tab before = matches no key")
        << QByteArray("SCREENSHOT\t=NO\r\nIMAGE_PATH\t=/x/\r\n") << def << true;
    QTest::newRow("two SCREENSHOT lines, NO then YES")
        << QByteArray("SCREENSHOT=NO\r\nSCREENSHOT=YES\r\n") << def << true;
    QTest::newRow("two SCREENSHOT lines, YES then NO")
        << QByteArray("SCREENSHOT=YES\r\nSCREENSHOT=NO\r\n") << def << false;
    // A line without = is skipped whole. It neither resets the key nor counts as an empty value,
    // so the earlier NO still holds.
    QTest::newRow("line without = after a hiding line")
        << QByteArray("SCREENSHOT=NO\r\nSCREENSHOT\r\n") << def << false;
    QTest::newRow("unknown keys change nothing")
        << QByteArray("IMAGE=/x/\r\nSCREEN=NO\r\n=NO\r\n") << def << true;
    // Only the first = divides key from value; the later ones belong to the path.
    QTest::newRow("value with more =")
        << QByteArray("IMAGE_PATH = /a=b/c=/\r\n") << QByteArray("/a=b/c=/") << true;
    // An empty path is a real value and replaces the default, unlike a key that is absent.
    QTest::newRow("empty IMAGE_PATH") << QByteArray("IMAGE_PATH=\r\n") << QByteArray() << true;
    QTest::newRow("IMAGE_PATH keeps its case") << QByteArray("image_path = /home/Ham/Snaps/ \r\n")
                                               << QByteArray("/home/Ham/Snaps/") << true;
    // No separator is added, so the value comes back exactly as written. The snapshot name is
    // later joined straight onto it.
    QTest::newRow("IMAGE_PATH without trailing separator")
        << QByteArray("IMAGE_PATH=C:\\Sat\\pics\r\n") << QByteArray("C:\\Sat\\pics") << true;
    QTest::newRow("later IMAGE_PATH wins")
        << QByteArray("IMAGE_PATH=/a/\r\nIMAGE_PATH=/b/\r\n") << QByteArray("/b/") << true;
    QTest::newRow("last line without line end")
        << QByteArray("SCREENSHOT=NO\r\nIMAGE_PATH=/x/") << QByteArray("/x/") << false;
    QTest::newRow("LF only") << QByteArray("IMAGE_PATH=/lf/\nSCREENSHOT=no\n") << QByteArray("/lf/")
                             << false;
    QTest::newRow("CR only") << QByteArray("IMAGE_PATH=/cr/\rSCREENSHOT=no\r") << QByteArray("/cr/")
                             << false;
    // CR, LF and CR LF each end a line, and the empty lines that arise between them are harmless.
    QTest::newRow("mixed line ends")
        << QByteArray("# c\rIMAGE_PATH=/m/\n\r\nSCREENSHOT=no") << QByteArray("/m/") << false;
    // The length is passed because the literal would otherwise end at its first NUL. The junk
    // before the line end must not swallow the setting after it.
    QTest::newRow("NUL bytes before a line")
        << QByteArray("\0\0=\0\r\nSCREENSHOT=NO", 20) << def << false;
    QTest::newRow("NUL byte in a key") << QByteArray("SCREEN\0SHOT=NO\r\n", 16) << def << true;
    // 1 << 20 is 1048576 bytes in one value, which must come back uncut.
    const QByteArray longValue(1 << 20, 'a');
    QTest::newRow("very long line")
        << "IMAGE_PATH=" + longValue + "\r\nSCREENSHOT=NO" << longValue << false;
}

void TestFiles::parseSettings()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, imagePath);
    QFETCH(bool, button);

    // The second argument holds the values to start from; the parser changes just those that the
    // text names.
    const Settings settings = vostrel::parseSettings(view(content), Settings{"/prog/", true});
    QCOMPARE(bytes(settings.imagePath), imagePath);
    QCOMPARE(settings.screenshotButton, button);
}

void TestFiles::fldigiSetting_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("port");
    const QByteArray local("127.0.0.1");
    QTest::newRow("no key") << QByteArray("SCREENSHOT=NO\r\n") << local << 7362;
    QTest::newRow("name and port")
        << QByteArray("FLDIGI=shack-pc.lan:7363") << QByteArray("shack-pc.lan") << 7363;
    QTest::newRow("lower-case key, blanks")
        << QByteArray("fldigi = 10.0.0.5:1\r\n") << QByteArray("10.0.0.5") << 1;
    // The brackets mark off an IPv6 address from its port and are not part of the host. 65535 is
    // the highest port there is.
    QTest::newRow("IPv6") << QByteArray("FLDIGI=[::1]:65535") << QByteArray("::1") << 65535;
    QTest::newRow("last good value wins")
        << QByteArray("FLDIGI=a:1\nFLDIGI=b:2") << QByteArray("b") << 2;
    // The last line decides even when it is bad: the result is the default, not the earlier a:1.
    QTest::newRow("bad value after a good one")
        << QByteArray("FLDIGI=a:1\nFLDIGI=b") << local << 7362;
    QTest::newRow("no port") << QByteArray("FLDIGI=localhost") << local << 7362;
    QTest::newRow("empty port") << QByteArray("FLDIGI=localhost:") << local << 7362;
    // Together with the next row this fixes the range from outside: 0 and 65536 are refused, while
    // 1 and 65535 are accepted above.
    QTest::newRow("port 0") << QByteArray("FLDIGI=localhost:0") << local << 7362;
    QTest::newRow("port too big") << QByteArray("FLDIGI=localhost:65536") << local << 7362;
    // The port has to be digits only, although many number parsers would take the sign.
    QTest::newRow("port with sign") << QByteArray("FLDIGI=localhost:+80") << local << 7362;
    QTest::newRow("no host") << QByteArray("FLDIGI=:7362") << local << 7362;
    QTest::newRow("path in host") << QByteArray("FLDIGI=evil/x?y:80") << local << 7362;
    QTest::newRow("user in host") << QByteArray("FLDIGI=user@host:80") << local << 7362;
    QTest::newRow("scheme") << QByteArray("FLDIGI=http://host:80") << local << 7362;
    // Without brackets nothing tells which colon starts the port, so the value is refused rather
    // than guessed at.
    QTest::newRow("bare IPv6") << QByteArray("FLDIGI=::1:7362") << local << 7362;
    QTest::newRow("bracketed name") << QByteArray("FLDIGI=[host]:7362") << local << 7362;
    QTest::newRow("leading hyphen") << QByteArray("FLDIGI=-host:7362") << local << 7362;
    // A DNS name has at most 253 characters, so 254 is one too many.
    QTest::newRow("host too long") << "FLDIGI=" + QByteArray(254, 'a') + ":1" << local << 7362;
    QTest::newRow("non-ASCII host") << QByteArray("FLDIGI=h\xc3\xb6st:1") << local << 7362;
}

void TestFiles::fldigiSetting()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, host);
    QFETCH(int, port);

    const Settings settings = vostrel::parseSettings(view(content), Settings{"/prog/", true});
    QCOMPARE(bytes(settings.fldigiHost), host);
    // Converted to int because QCOMPARE wants the same type on both sides.
    QCOMPARE(int(settings.fldigiPort), port);
    QCOMPARE(bytes(settings.imagePath), QByteArray("/prog/")); // other keys untouched
}

// Settings that cannot be read are no error: a missing, unreadable or misplaced conf.ini gives the
// defaults, as an empty one does.
void TestFiles::readSettingsFile_data()
{
    QTest::addColumn<QString>("kind"); // file, missing, folder, unreadable
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("imagePath"); // empty: the default
    QTest::addColumn<bool>("button");

    QTest::newRow("no conf.ini") << "missing" << QByteArray() << QByteArray() << true;
    QTest::newRow("conf.ini is a folder") << "folder" << QByteArray() << QByteArray() << true;
    // The content would hide the button if it were read, so a visible button proves that it was
    // not.
    QTest::newRow("unreadable file")
        << "unreadable" << QByteArray("SCREENSHOT=NO\r\n") << QByteArray() << true;
    QTest::newRow("empty file") << "file" << QByteArray() << QByteArray() << true;
    QTest::newRow("CR LF file") << "file"
                                << QByteArray("# snapshots\r\nIMAGE_PATH = /Pics/Sat/\r\n"
                                              "SCREENSHOT = no\r\n")
                                << QByteArray("/Pics/Sat/") << false;

    // 300 rounds of all 256 byte values make 76800 bytes, with CR, LF, # and = among them, yet no
    // line carries a known key.
    QByteArray binary;
    for (int i = 0; i < 300 * 256; ++i)
        binary += static_cast<char>(i % 256);
    QTest::newRow("binary") << "file" << binary << QByteArray() << true;
    // The added CR LF closes the last junk line, so the setting begins on a line of its own and
    // must be found.
    QTest::newRow("binary, then a setting") << "file" << binary + "\r\nSCREENSHOT=NO\r\n"
                                            << QByteArray() << false;

    // Lines that run across many reads of the file.
    const QByteArray longPath = "/" + QByteArray(200000, 'p') + "/";
    QTest::newRow("long value, then a setting")
        << "file"
        << "IMAGE_PATH=" + longPath + "\nSCREENSHOT=NO" << longPath << false;
    // 50 << 20 is 52428800 blanks in front of "no". Once they are cut off the value is plainly
    // "no", so the button is hidden.
    QTest::newRow("50 MB of one line")
        << "file"
        << "SCREENSHOT=" + QByteArray(50 << 20, ' ') + "no" << QByteArray() << false;
}

void TestFiles::readSettingsFile()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, imagePath);
    QFETCH(bool, button);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString conf = dir.filePath(QStringLiteral("conf.ini"));
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("conf.ini")));
    } else if (kind != QLatin1String("missing")) {
        QVERIFY(writeFile(conf, content));
    }
    // The permissions are taken away only after the content is written. Root can read the file all
    // the same, so a probe tries it first and the row is skipped if it opens.
    if (kind == QLatin1String("unreadable")) {
        QVERIFY(QFile::setPermissions(conf, {}));
        QFile probe(conf);
        if (probe.open(QIODevice::ReadOnly))
            QSKIP("file permissions do not bind this user (root)");
    }

    const Settings settings = vostrel::readSettingsFile(dir.path());
    // The default path is the program folder with a separator at its end. The temporary folder's
    // name is not known when the table is built, so an empty column stands for it.
    const QByteArray expectedPath
        = imagePath.isEmpty() ? QDir::toNativeSeparators(dir.path() + '/').toUtf8() : imagePath;
    QCOMPARE(bytes(settings.imagePath), expectedPath);
    QCOMPARE(settings.screenshotButton, button);
}

void TestFiles::padRight_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("padded");

    QTest::newRow("shorter") << QByteArray("mA") << 8 << QByteArray("mA      ");
    QTest::newRow("empty") << QByteArray() << 10 << QByteArray("          ");
    QTest::newRow("exactly the width")
        << QByteArray("1234567890") << 10 << QByteArray("1234567890");
    QTest::newRow("longer is kept whole")
        << QByteArray("12345678901") << 10 << QByteArray("12345678901");
    // The literal is split because A is a hex digit and would be read as part of the \xB5 escape.
    // µA is two characters in three bytes, so width 4 adds two blanks; counting bytes would add
    // only one.
    QTest::newRow("counts characters, not bytes") << QByteArray("\xC2\xB5"
                                                                "A")
                                                  << 4
                                                  << QByteArray("\xC2\xB5"
                                                                "A  ");
    // Three characters in five bytes: width 5 adds two blanks, where counting bytes would add
    // none. The literal is split here too, since 1 and 5 are hex digits.
    QTest::newRow("three-byte character") << QByteArray("\xE2\x88\x92"
                                                        "15")
                                          << 5
                                          << QByteArray("\xE2\x88\x92"
                                                        "15  ");
    QTest::newRow("width 0") << QByteArray("V") << 0 << QByteArray("V");
    // A negative width must act like 0 and not turn into a huge unsigned count.
    QTest::newRow("negative width") << QByteArray("V") << -3 << QByteArray("V");
}

void TestFiles::padRight()
{
    QFETCH(QByteArray, text);
    QFETCH(int, width);
    QFETCH(QByteArray, padded);

    QCOMPARE(bytes(PadRight(view(text), width)), padded);
}

// The first row takes its values from a real decoded frame, the others use lists made by hand, so
// the layout is checked both with and without the decoder.
void TestFiles::report_data()
{
    QTest::addColumn<QByteArray>("rawLine");
    QTest::addColumn<QStringList>("values"); // channels 1 to 13
    QTest::addColumn<QByteArray>("expected");

    FrameStore store;
    store.ProcessPaste(fx::kExampleLine);
    // The type is spelled out because QCOMPARE needs both sides alike. The check also guards the
    // reference taken next, which has no frame to refer to if the paste found none.
    QCOMPARE(store.FrameCount(), std::int16_t{1});
    const FrameRecord &frame = store.Frames(1);
    QStringList decoded;
    for (size_t n = 1; n < kChannelCount; ++n)
        decoded << fromStd(valueText(frame.Value[n], "."));

    // Each cell is a name padded to 32 characters, a value to 10 and a unit to 8, and two cells
    // share a line. Thirteen channels are an odd number, so the last one stands alone without the
    // divider.
    QTest::newRow("decoded frame")
        << bytes(frame.Raw) << decoded
        << kReportHead
               + crlfLines({
                   "CAS2T FTFT A4T D1U D0E E0T E1U ATB U6T V4E 1U3 0AE 1AD 0T6 1V7 AUVE BDNT AUVE",
                   "",
                   "PA RF Output Power              140       V          |  "
                   "Bus Voltage                     8.12      V       ",
                   "Battery Voltage                 8.05      V          |  "
                   "Beacon Voltage                  5         V       ",
                   "Transponder Voltage             5.12      V          |  "
                   "Transponder Current             53.5      mA      ",
                   "Beacon Current                  130       mA         |  "
                   "Bus Current                     172.5     mA      ",
                   "OBC Temperature                 23        C          |  "
                   "Antenna Temperature             -15       C       ",
                   "Battery Temperature             18        C          |  "
                   "-X Solar Array Temperature      -6        C       ",
                   "+X Solar Array Temperature      37        C         ",
               });

    // With no value its field is ten blanks, so the unit keeps its column: after "PA RF Output
    // Power" come 14 blanks of name and 10 of value before the V.
    const QByteArray emptyRows = crlfLines({
        "PA RF Output Power                        V          |  "
        "Bus Voltage                               V       ",
        "Battery Voltage                           V          |  "
        "Beacon Voltage                            V       ",
        "Transponder Voltage                       V          |  "
        "Transponder Current                       mA      ",
        "Beacon Current                            mA         |  "
        "Bus Current                               mA      ",
        "OBC Temperature                           C          |  "
        "Antenna Temperature                       C       ",
        "Battery Temperature                       C          |  "
        "-X Solar Array Temperature                C       ",
        "+X Solar Array Temperature                C         ",
    });
    // Stands for the window before a frame is decoded: the raw line is whatever text is passed in,
    // and every value is empty.
    QTest::newRow("before any paste") << QByteArray("Text1") << QStringList()
                                      << kReportHead + crlfLines({"Text1", ""}) + emptyRows;

    // Both values are wider than their field of 10. They are kept whole and push the rest of the
    // line to the right, by 1 for the 11 characters and by 4 for the 14, with no blank left before
    // the unit.
    QStringList longValues(13);
    longValues[0] = QStringLiteral("12345678901");
    longValues[1] = QStringLiteral("-0.00000000123");
    QByteArray shifted = emptyRows;
    shifted.replace("PA RF Output Power                        V          |  "
                    "Bus Voltage                               V       ",
                    "PA RF Output Power              12345678901V          |  "
                    "Bus Voltage                     -0.00000000123V       ");
    // replace() does nothing when it finds no match. This check keeps a later change of the layout
    // from leaving the expected text silently without its long values.
    QVERIFY(shifted != emptyRows);
    QTest::newRow("value longer than its field")
        << QByteArray("Text1") << longValues << kReportHead + crlfLines({"Text1", ""}) + shifted;
}

// The text goes through the file and is read back, so the comparison also covers the CR LF line
// ends as they are on disk.
void TestFiles::report()
{
    QFETCH(QByteArray, rawLine);
    QFETCH(QStringList, values);
    QFETCH(QByteArray, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = reportPath(dir.path());
    QVERIFY(writeReportFile(path, reportText(view(rawLine), reportRows(values))));
    QCOMPARE(readFile(path), expected);
}

void TestFiles::reportWrittenTwiceIsReplaced()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = reportPath(dir.path());
    QVERIFY(writeReportFile(path, reportText("A LONGER FIRST LINE", reportRows({}))));
    // The second text is shorter than the first, so bytes left over from the old report would show
    // up at the end.
    const std::string second = reportText("B", reportRows({}));
    QVERIFY(writeReportFile(path, second));
    QCOMPARE(readFile(path), bytes(second));
    // One name in the folder means that the second report took the place of the first and that no
    // helper file stayed behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("zov2i_tlm.txt")});
}

void TestFiles::reportUnwritable_data()
{
    QTest::addColumn<QString>("kind");

    // Permissions do not stop root, so the folder is made unusable in other ways.
    QTest::newRow("folder does not exist") << "missing";
    QTest::newRow("folder is a regular file") << "file";
    QTest::newRow("report name taken by a folder") << "folder";
}

void TestFiles::reportUnwritable()
{
    QFETCH(QString, kind);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // This folder is not created at first, which already is the "missing" case; the other two
    // kinds put something in the way.
    QString folder = dir.filePath(QStringLiteral("program"));
    if (kind == QLatin1String("file"))
        QVERIFY(writeFile(folder, "not a folder"));
    if (kind == QLatin1String("folder")) {
        folder = dir.path();
        QVERIFY(QDir(folder).mkdir(QStringLiteral("zov2i_tlm.txt")));
    }

    QVERIFY(!writeReportFile(reportPath(folder), reportText("Text1", reportRows({}))));
    // A failed write must not harm what was in the way: the file keeps its content, and the folder
    // below is still a folder.
    if (kind == QLatin1String("file"))
        QCOMPARE(readFile(folder), QByteArray("not a folder"));
    if (kind == QLatin1String("folder"))
        QVERIFY(QFileInfo(reportPath(folder)).isDir());
}

// The date is written as day, month and year with leading zeros, so 5 March 2017 gives 05032017.
void TestFiles::snapshotNames_data()
{
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<QByteArray>("bmpPath");
    QTest::addColumn<QByteArray>("pngPath");

    QTest::newRow("5 March 2017") << QByteArray("C:\\Vostrel\\") << 2017 << 3 << 5
                                  << QByteArray("C:\\Vostrel\\rura2d_05032017.bmp")
                                  << QByteArray("C:\\Vostrel\\rura2d_05032017.png");
    QTest::newRow("31 December 1999")
        << QByteArray("/srv/sat/") << 1999 << 12 << 31 << QByteArray("/srv/sat/rura2d_31121999.bmp")
        << QByteArray("/srv/sat/rura2d_31121999.png");
    // The prefix is joined as it stands. Without a separator at its end, "pics" becomes the start
    // of the file name and the picture lands in /home/ham.
    QTest::newRow("prefix without separator") << QByteArray("/home/ham/pics") << 2024 << 1 << 9
                                              << QByteArray("/home/ham/picsrura2d_09012024.bmp")
                                              << QByteArray("/home/ham/picsrura2d_09012024.png");
    QTest::newRow("empty prefix") << QByteArray() << 2024 << 11 << 20
                                  << QByteArray("rura2d_20112024.bmp")
                                  << QByteArray("rura2d_20112024.png");
    // Only the ending may change to png; the other places where bmp occurs belong to folders.
    QTest::newRow("bmp elsewhere in the path stays")
        << QByteArray("/bmp/my.bmp files/") << 2017 << 3 << 5
        << QByteArray("/bmp/my.bmp files/rura2d_05032017.bmp")
        << QByteArray("/bmp/my.bmp files/rura2d_05032017.png");
}

void TestFiles::snapshotNames()
{
    QFETCH(QByteArray, prefix);
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(QByteArray, bmpPath);
    QFETCH(QByteArray, pngPath);

    const std::string path = snapshotPath(view(prefix), year, month, day);
    QCOMPARE(bytes(path), bmpPath);
    QCOMPARE(bytes(convertedPath(path)), pngPath);
}

void TestFiles::converterArgumentList()
{
    // The path holds a blank and must remain one entry of the list, since the list is handed to
    // the converter as separate arguments.
    QStringList arguments;
    for (const std::string &argument : converterArguments("/my pics/rura2d_05032017.bmp"))
        arguments << fromStd(argument);
    QCOMPARE(arguments, expectedArguments(QStringLiteral("/my pics/rura2d_05032017.bmp")));

    // A relative prefix that starts with "-" reaches the converter as a path, not an option.
    QCOMPARE(fromStd(converterArguments("-D rura2d_05032017.bmp").back()),
             QStringLiteral("./-D rura2d_05032017.bmp"));
}

void TestFiles::snapshot_data()
{
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("converted");

    QTest::newRow("converter succeeds") << QByteArray("exit 0") << "shots" << true;
    QTest::newRow("converter fails") << QByteArray("exit 3") << "shots" << false;
    // The script kills itself, so the process ends by a signal and has no exit code of its own.
    // The user must see the same message as after a failing exit code.
    QTest::newRow("converter crashes") << QByteArray("kill -9 $$") << "shots" << false;
    // The folder name would fall apart into several commands if the path ever went through a
    // shell. It must arrive as part of one argument.
    QTest::newRow("prefix with a blank and bmp in it")
        << QByteArray("exit 0") << "bmp shots; rm -rf x" << true;
}

void TestFiles::snapshot()
{
    QFETCH(QByteArray, action);
    QFETCH(QString, folder);
    QFETCH(bool, converted);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeStandIn(dir.path(), action));
    PathGuard pathGuard;
    pathGuard.putFirst(dir.path());
    QVERIFY(QDir(dir.path()).mkdir(folder));

    // The separator is added here because snapshotPath joins prefix and name without one.
    const QString prefix = dir.filePath(folder) + '/';
    const QString bmp = fromStd(snapshotPath(prefix.toStdString(), 2017, 3, 5));
    const QString png = fromStd(convertedPath(bmp.toStdString()));
    Snapshotter snapshotter;
    // The spies must exist before take(), which sends its first status before it returns.
    QSignalSpy statusSpy(&snapshotter, &Snapshotter::status);
    QSignalSpy missingSpy(&snapshotter, &Snapshotter::converterMissing);

    snapshotter.take(greyImage(24, 16), bmp);
    QCOMPARE(statusSpy.count(), 1); // the converter is not waited for
    QCOMPARE(statusSpy.at(0).at(0).toString(), bmp + " saved");

    // The second status comes from the event loop once the process has ended, so this one has to
    // be waited for.
    QTRY_COMPARE(statusSpy.count(), 2);
    QCOMPARE(statusSpy.at(1).at(0).toString(),
             converted ? png + " converted and saved" : bmp + " could not be converted");
    QCOMPARE(recordedArguments(dir.path()), expectedArguments(bmp));
    QCOMPARE(missingSpy.count(), 0);
    // The process object may go a little after its last status, hence another wait.
    QTRY_VERIFY(converters(snapshotter).isEmpty());

    // The stand-in deletes nothing, so the BMP is there as saved.
    const QImage saved(bmp, "BMP");
    // Reading with the format named makes sure that the content really is a BMP and not merely a
    // file with that ending.
    QCOMPARE(saved.size(), QSize(24, 16));
    QCOMPARE(saved.pixel(0, 0), qRgb(240, 240, 240));
}

void TestFiles::snapshotUnwritableFolder_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("folder does not exist") << "missing";
    QTest::newRow("folder is a regular file") << "file";
}

// Saving comes first, and if it fails nothing else may happen: one status, no converter, no report
// of a missing one and no file.
void TestFiles::snapshotUnwritableFolder()
{
    QFETCH(QString, kind);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeStandIn(dir.path(), "exit 0"));
    PathGuard pathGuard;
    pathGuard.putFirst(dir.path());
    const QString folder = dir.filePath(QStringLiteral("shots"));
    if (kind == QLatin1String("file"))
        QVERIFY(writeFile(folder, "not a folder"));

    const QString bmp = fromStd(snapshotPath((folder + '/').toStdString(), 2017, 3, 5));
    Snapshotter snapshotter;
    QSignalSpy statusSpy(&snapshotter, &Snapshotter::status);
    QSignalSpy missingSpy(&snapshotter, &Snapshotter::converterMissing);

    snapshotter.take(greyImage(24, 16), bmp);
    QCOMPARE(statusSpy.count(), 1);
    QCOMPARE(statusSpy.at(0).at(0).toString(), bmp + " could not be saved");
    QVERIFY(converters(snapshotter).isEmpty()); // started synchronously if at all
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("args.txt"))));
    QCOMPARE(missingSpy.count(), 0);
    QVERIFY(!QFile::exists(bmp));
}

void TestFiles::snapshotWithoutConverter()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("empty")));
    PathGuard pathGuard;
    // With an empty folder as the whole search path no converter can be found, whatever the
    // machine has installed.
    pathGuard.setOnly(dir.filePath(QStringLiteral("empty")));

    const QString bmp = fromStd(snapshotPath((dir.path() + '/').toStdString(), 2017, 3, 5));
    Snapshotter snapshotter;
    QSignalSpy statusSpy(&snapshotter, &Snapshotter::status);
    QSignalSpy missingSpy(&snapshotter, &Snapshotter::converterMissing);

    snapshotter.take(greyImage(24, 16), bmp);
    QTRY_COMPARE(missingSpy.count(), 1);
    QTRY_VERIFY(converters(snapshotter).isEmpty());
    // A missing converter is reported by its own signal and not as a failed conversion, so "saved"
    // stays the only status and the BMP is kept.
    QCOMPARE(statusSpy.count(), 1);
    QCOMPARE(statusSpy.at(0).at(0).toString(), bmp + " saved");
    QCOMPARE(QImage(bmp, "BMP").size(), QSize(24, 16));
}

void TestFiles::twoSnapshotsOneDay()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeStandIn(dir.path(), "exit 1"));
    PathGuard pathGuard;
    pathGuard.putFirst(dir.path());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("shots")));

    const QString bmp
        = fromStd(snapshotPath(dir.filePath(QStringLiteral("shots/")).toStdString(), 2017, 3, 5));
    Snapshotter snapshotter;
    QSignalSpy statusSpy(&snapshotter, &Snapshotter::status);

    snapshotter.take(greyImage(24, 16), bmp);
    // Two messages belong to each snapshot, saved and then the converter's result. Waiting for the
    // second keeps the two conversions from overlapping.
    QTRY_COMPARE(statusSpy.count(), 2);
    // Size and colour both differ from the first picture, so the check below can tell which of the
    // two is in the file.
    QImage second(40, 30, QImage::Format_RGB32);
    second.fill(Qt::red);
    snapshotter.take(second, bmp);
    QTRY_COMPARE(statusSpy.count(), 4);

    const QImage saved(bmp, "BMP");
    QCOMPARE(saved.size(), QSize(40, 30));
    QCOMPARE(saved.pixel(0, 0), qRgb(255, 0, 0));
    QCOMPARE(QDir(dir.filePath(QStringLiteral("shots"))).entryList(QDir::Files),
             QStringList{QStringLiteral("rura2d_05032017.bmp")});
}

void TestFiles::endingWhileConverting()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Takes a second, then leaves a mark of its finished work.
    QVERIFY(writeStandIn(dir.path(), "sleep 1; : > \"$(dirname \"$0\")/finished\""));
    PathGuard pathGuard;
    pathGuard.putFirst(dir.path());

    const QString bmp = fromStd(snapshotPath((dir.path() + '/').toStdString(), 2017, 3, 5));
    // Held by pointer so that it can be destroyed in the middle of the test while the converter is
    // still at work.
    auto snapshotter = std::make_unique<Snapshotter>();
    QSignalSpy statusSpy(snapshotter.get(), &Snapshotter::status);
    QSignalSpy missingSpy(snapshotter.get(), &Snapshotter::converterMissing);

    snapshotter->take(greyImage(24, 16), bmp);
    // args.txt appears when the converter has started, before its one-second sleep is over.
    // Without this wait the owner could be gone before there was a process to outlive it.
    QTRY_VERIFY(QFile::exists(dir.filePath(QStringLiteral("args.txt"))));
    // The converter is let go on purpose, not left for QProcess to kill and complain about.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("Destroyed while process")));
    snapshotter.reset();

    // It outlives its owner and finishes.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(QStringLiteral("finished"))), 10000);
    // Still only "saved": the result of the conversion has no owner left to announce it.
    QCOMPARE(statusSpy.count(), 1);
    QCOMPARE(statusSpy.at(0).at(0).toString(), bmp + " saved");
    QCOMPARE(missingSpy.count(), 0);
    QCOMPARE(QImage(bmp, "BMP").size(), QSize(24, 16));
    // The wait is inside this function because failOnWarning covers only the running test, so a
    // late warning about the process still counts here.
    QTest::qWait(500); // its end is noticed and the process object goes
}

// As the test class is defined in this .cpp file, the generated moc code has to be included below
// it.
QTEST_MAIN(TestFiles)
#include "tst_files.moc"
