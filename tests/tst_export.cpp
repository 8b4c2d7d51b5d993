// The window and vostrel-decode agree; File > Open… and TLMFile > Export CSV….

#include "backgroundtask.h"
#include "decodecli.h"
#include "filesupport.h"
#include "form1.h"
#include "framefixtures.h"
#include "pastebox.h"
#include "pastefile.h"
#include "valuetext.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <sys/stat.h>

#include <algorithm>
#include <memory>

using namespace vostrel::filesupport;
namespace fx = vostrel::fixtures;

namespace {

// Returns null if the window is not exposed in time. QVERIFY cannot be used in a function that
// returns a value, so each caller checks the pointer itself before using the form.
std::unique_ptr<Form1> openWindow(const QString &folder)
{
    auto form = std::make_unique<Form1>(folder);
    form->show();
    // The move is required: a plain form in the conditional expression would need a copy, which
    // unique_ptr does not allow.
    return QTest::qWaitForWindowExposed(form.get()) ? std::move(form) : nullptr;
}

// vostrel-decode's CSV of a file.
QByteArray decodeFile(const QString &path)
{
    // The command writes to plain file descriptors, so temporary files stand behind its output and
    // error streams. Any failure gives an empty array, which the caller can tell from a real
    // result because even an empty input yields a header line.
    QTemporaryFile out, err;
    if (!out.open() || !err.open())
        return {};
    const int status
        = vostrel::runDecodeCommand({path.toStdString()}, {0, out.handle(), err.handle()});
    // Rewinds first, as the command's writes moved the offset that belongs to the shared
    // descriptor.
    out.seek(0);
    return status == 0 ? out.readAll() : QByteArray();
}

// Replaces the file column (the second) of every row after the header.
QByteArray withoutFileColumn(const QByteArray &csv, const QByteArray &file)
{
    // The window leaves the file column empty, so "1,/tmp/x/in.txt,…" has to become "1,,…" before
    // the two outputs can be compared. The path is matched as plain bytes between two commas.
    QByteArray out = csv;
    out.replace("," + file + ",", ",,");
    return out;
}

// Gives two lines for each frame, the numbered frame and a line that holds none, so 1500 frames
// make 3000 lines.
QByteArray lines(int frames, const QByteArray &end)
{
    QByteArray text;
    for (int i = 1; i <= frames; ++i)
        text += QByteArray::fromStdString(fx::numberedFrame(i)) + end + "noise" + end;
    return text;
}

} // namespace

// Qt Test runs the private slots in the order declared here, and a slot with a _data partner runs
// once for each row of that table. Every test opens its own window on its own temporary folder, so
// no state passes between them.
class TestExport : public QObject
{
    Q_OBJECT

private slots:
    void menuItems();
    void windowAndCommandAgree_data();
    void windowAndCommandAgree();
    void openRefuses_data();
    void openRefuses();
    void openTheLargestFile();
    void exportIntoAnUnwritablePlace();
    void dialogsRememberTheFolder();
};

// Starts from one known action of each menu and lists all its siblings, so the order of the
// entries is checked as well as their texts. The lambda relies on the action's parent being the
// menu itself.
void TestExport::menuItems()
{
    QTemporaryDir dir;
    const auto form = openWindow(dir.path());
    QVERIFY(form);
    const auto texts = [](const QAction *item) {
        QStringList out;
        for (const QAction *a : qobject_cast<QMenu *>(item->parent())->actions())
            out << a->text();
        return out;
    };
    QCOMPARE(texts(form->MnuFileExit), (QStringList{"Open…", "Open recording…", "Open station log…", "Exit"}));
    QCOMPARE(texts(form->MnuWriteTextfile), (QStringList{"Write Textfile", "Export CSV…"}));
}

// Rows differ in line ends, encoding marks, damaged frames and length. The expected CSV is not in
// the table: it comes from running the command on the same bytes.
void TestExport::windowAndCommandAgree_data()
{
    QTest::addColumn<QByteArray>("file");

    const QByteArray f = QByteArray::fromStdString(fx::kExampleLine);
    const QByteArray g = QByteArray::fromStdString(fx::numberedFrame(5));
    QTest::newRow("CR LF") << "header\r\n" + f + "\r\n\r\n" + g + "\r\n";
    QTest::newRow("LF") << "header\n" + f + "\n" + g;
    QTest::newRow("CR") << f + "\r" + g + "\r";
    QTest::newRow("mixed") << f + "\r\n" + g + "\n\r" + f + "\r" + g;
    QTest::newRow("CR CR LF") << f + "\r\r\n" + g;
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + f + "\n" + g;
    QTest::newRow("line and paragraph separators") << f + "\xE2\x80\xA8" + g + "\xE2\x80\xA9" + f;
    // One frame is cut after 50 bytes and another has a two-byte letter after 55, with non-ASCII
    // text around them, so byte and character positions drift apart.
    QTest::newRow("UTF-8 and damaged frames") << "Привет\n" + f.left(50) + "\n" + f + " ü\n"
                                                     + QByteArray(fx::kExampleNormalised.data(), 55)
                                                     + "é" + "ABCD";
    QTest::newRow("a station log, its last entry cut by a crash")
        << "# 2026-12-13T05:32:51.4Z sound card 812 Hz 22 wpm 14 dB\n" + f
               + "\n# 2026-12-13T05:33:02.0Z fldigi\n" + g + "\n# 2026-12-13T05:33:09.9Z fldigi\n"
               + g.left(20);
    // Half as many frames again as the store holds, to show that the export is not cut off where
    // the store is.
    QTest::newRow("1500 frames") << lines(1500, "\n");
    QTest::newRow("empty") << QByteArray();
}

// Open… puts a file into the box as a paste would; Export CSV… then writes
// what vostrel-decode writes for the file, and the store holds its first 1000 frames.
void TestExport::windowAndCommandAgree()
{
    QFETCH(QByteArray, file);

    QTemporaryDir dir;
    const QString in = dir.filePath("in.txt");
    const QString out = dir.filePath("out.csv");
    QVERIFY(writeFile(in, file));
    const QByteArray expected = decodeFile(in);
    QVERIFY(!expected.isEmpty());

    const auto form = openWindow(dir.path());
    QVERIFY(form);
    form->setOpenDialog([&](QWidget *, const QString &) { return in; });
    form->setSaveDialog([&](QWidget *, const QString &) { return out; });
    // The count below must be exactly 1: the whole file has to arrive as a single change of the
    // text, just as a paste does.
    QSignalSpy changes(form->Text3, &QPlainTextEdit::textChanged);
    form->MnuFileOpen->trigger();
    QTRY_COMPARE(changes.count(), 1);
    // The header has one line end and each frame row one more, so 1001 is the highest count that
    // still fits the store.
    if (expected.count('\n') > 1 + 1000) // the usual status of a paste beyond the store
        QCOMPARE(form->Label2->text(), QStringLiteral("Only the first 1000 frames are shown"));

    // The same text pasted from the clipboard gives the same box.
    const QByteArray opened = form->Text3->textCrLf();
    Form1 pasted(dir.path());
    // The byte order mark is removed before pasting, because the opened box is expected to hold
    // the text without it.
    QApplication::clipboard()->setText(
        QString::fromUtf8(file.startsWith("\xEF\xBB\xBF") ? file.mid(3) : file));
    pasted.Text3->paste();
    QCOMPARE(pasted.Text3->textCrLf(), opened);

    form->MnuExportCsv->trigger();
    QTRY_COMPARE(form->Label2->text(), out + " has been written");
    const QByteArray csv = readFile(out);
    QCOMPARE(csv, withoutFileColumn(expected, in.toUtf8()));

    // The store holds the first 1000 rows exactly.
    const QList<QByteArray> rows = csv.split('\n');
    // Splitting leaves the header at index 0 and an empty piece after the last line end, hence the
    // minus 2. An empty file gives two pieces and so 0 stored frames, and rows[n] is the row of
    // frame n.
    const int stored = form->module().store->FrameCount();
    QCOMPARE(stored, std::min(static_cast<int>(rows.size()) - 2, 1000));
    for (int n = 1; n <= stored; ++n) {
        const vostrel::FrameRecord &record = form->module().store->Frames(n);
        QByteArray row = QByteArray::number(n) + ",,";
        QVERIFY(rows[n].startsWith(row));
        QByteArray values;
        // Channels count from 1; index 0 of Value is not part of the row. The split at LF leaves
        // the CR on each piece, which is why the row is expected to end in one.
        for (int k = 1; k < vostrel::kChannelCount; ++k)
            values += ","
                      + QByteArray::fromStdString(vostrel::valueText(record.Value[size_t(k)], "."));
        QVERIFY(rows[n].endsWith(values + "\r"));
        QVERIFY(rows[n].contains("," + QByteArray::fromStdString(record.Raw) + ","));
    }

    // One Ctrl+Z takes the whole file back out.
    if (!file.isEmpty()) {
        form->Text3->undo();
        QCOMPARE(form->Text3->toPlainText(), QString());
    }
}

void TestExport::openRefuses_data()
{
    QTest::addColumn<QByteArray>("content"); // "/" a folder, "-" no file, "|" a pipe
    QTest::addColumn<QString>("status");

    QTest::newRow("missing") << QByteArray("-") << " could not be read";
    QTest::newRow("a folder") << QByteArray("/") << " could not be read";
    QTest::newRow("a pipe, no writer") << QByteArray("|") << " is a pipe or a device, not a file";
    // The length is given because a QByteArray made from the literal alone would end at the NUL.
    QTest::newRow("NUL bytes") << QByteArray("abc\0def", 7) << " is not a text file";
    // E9 is the letter é in Latin-1, but in UTF-8 it opens a three-byte sequence that a line feed
    // cannot continue.
    QTest::newRow("not UTF-8") << QByteArray("caf\xE9\n") << " is not a text file";
    // 64 << 20 is 67108864, so this file is a single byte over the limit.
    QTest::newRow("larger than 64 MB")
        << QByteArray((64 << 20) + 1, 'a') << " is larger than 64 MB";
}

void TestExport::openRefuses()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, status);

    QTemporaryDir dir;
    const QString path = dir.filePath("in.txt");
    // Each marker in the table becomes a real object at the path. Opening a pipe for reading
    // normally blocks until a writer comes, and none ever does here, so a window that simply
    // opened it would hang.
    if (content == "/")
        QVERIFY(QDir(dir.path()).mkdir("in.txt"));
    else if (content == "|")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (content != "-")
        QVERIFY(writeFile(path, content));
    const auto form = openWindow(dir.path());
    QVERIFY(form);
    const QString before = QString::fromStdString(fx::kExampleLine);
    form->Text3->setPlainText(before);
    form->setOpenDialog([&](QWidget *, const QString &) { return path; });
    form->MnuFileOpen->trigger();
    QTRY_COMPARE(form->Label2->text(), path + status);
    // A refusal must leave the text already in the box alone.
    QCOMPARE(form->Text3->toPlainText(), before);

    // A file that opens next takes the refusal away.
    const QString good = dir.filePath("good.txt");
    QVERIFY(writeFile(good, QByteArray::fromStdString(fx::kExampleNormalised)));
    form->setOpenDialog([&](QWidget *, const QString &) { return good; });
    form->MnuFileOpen->trigger();
    QTRY_COMPARE(form->Text3->toPlainText(), QString::fromStdString(fx::kExampleNormalised));
    QCOMPARE(form->Label2->text(), QString());
}

// The largest file Open… takes is read off the user-interface thread: the
// status line says how far it has come while the box still holds what it held.
void TestExport::openTheLargestFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("large.txt");
    const QByteArray line = QByteArray::fromStdString(fx::kExampleLine) + "\n";
    QByteArray file;
    file.reserve(vostrel::kMaxPasteFileBytes);
    // Whole lines go in while they fit, then x bytes fill the rest, so the file is exactly as
    // large as the limit allows.
    while (file.size() + line.size() <= vostrel::kMaxPasteFileBytes)
        file += line;
    file += QByteArray(vostrel::kMaxPasteFileBytes - file.size(), 'x');
    QVERIFY(writeFile(path, file));
    file.clear();

    const auto form = openWindow(dir.path());
    QVERIFY(form);
    const QString before = QStringLiteral("note");
    form->Text3->setPlainText(before);
    // The task is found by its object name, so renaming it in the window breaks this test.
    auto *task = form->findChild<vostrel::BackgroundTask *>("OpenTask");
    QVERIFY(task);
    QList<int> percents;
    QStringList statuses;
    // The form is the context object, so the lambda runs in the window's thread and may read its
    // widgets. A QCOMPARE that fails here leaves only the lambda, but the test is still marked as
    // failed.
    connect(task, &vostrel::BackgroundTask::progress, form.get(), [&](int percent) {
        percents << percent;
        statuses << form->Label2->text();
        QCOMPARE(form->Text3->toPlainText(), before);
    });
    form->setOpenDialog([&](QWidget *, const QString &) { return path; });
    form->MnuFileOpen->trigger();
    // Checked without waiting: the status has to be set before trigger() returns.
    QCOMPARE(form->Label2->text(), "Reading " + path + "…");

    // It goes into the box a block at a time; the window answers meanwhile and
    // the box takes no typing.
    QTRY_VERIFY_WITH_TIMEOUT(form->Text3->isReadOnly(), 60000);
    QVERIFY(form->Label2->text().startsWith("Putting " + path + " into the box… "));
    // The typed x must be ignored. Had it gone in, the character count further down would be one
    // too high.
    QTest::keyClick(form->Text3, Qt::Key_X);
    QTRY_VERIFY_WITH_TIMEOUT(!form->Text3->isReadOnly(), 120000);

    QVERIFY(percents.size() > 2);
    QVERIFY(std::is_sorted(percents.begin(), percents.end()));
    QCOMPARE(percents.back(), 100);
    QCOMPARE(statuses.back(), "Reading " + path + "… 100 %");
    // Every line end one line end: no block boundary cut a CR LF in two.
    QCOMPARE(form->Text3->document()->characterCount() - 1, vostrel::kMaxPasteFileBytes);
    QCOMPARE(form->module().store->FrameCount(), 1000);
    QCOMPARE(form->Label2->text(), QStringLiteral("Only the first 1000 frames are shown"));
    // One step undoes it all, as after a paste.
    form->Text3->undo();
    QCOMPARE(form->Text3->toPlainText(), before);
}

void TestExport::exportIntoAnUnwritablePlace()
{
    QTemporaryDir dir;
    const auto form = openWindow(dir.path());
    QVERIFY(form);
    form->Text3->setPlainText(QString::fromStdString(fx::kExampleLine));
    // The folder "missing" is never made, so the file cannot be created whoever runs the test.
    const QString path = dir.filePath("missing/out.csv");
    form->setSaveDialog([&](QWidget *, const QString &) { return path; });
    form->MnuExportCsv->trigger();
    QTRY_COMPARE(form->Label2->text(), path + " could not be written");

    // Cancelled: nothing written, the status line stays.
    form->setSaveDialog([](QWidget *, const QString &) { return QString(); });
    form->MnuExportCsv->trigger();
    QCOMPARE(form->Label2->text(), path + " could not be written");
}

// The two dialogs share one remembered folder: the first is offered the home folder, the second
// the folder of the file just picked. The save dialog is triggered without waiting for the read to
// finish, so the choice alone has to set it.
void TestExport::dialogsRememberTheFolder()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("logs"));
    const QString in = dir.filePath("logs/a.txt");
    QVERIFY(writeFile(in, "x\n"));
    const auto form = openWindow(dir.path());
    QVERIFY(form);
    QStringList offered;
    form->setOpenDialog([&](QWidget *, const QString &folder) {
        offered << folder;
        return in;
    });
    form->setSaveDialog([&](QWidget *, const QString &folder) {
        offered << folder;
        return QString();
    });
    form->MnuFileOpen->trigger();
    form->MnuExportCsv->trigger();
    QCOMPARE(offered, (QStringList{QDir::homePath(), dir.filePath("logs")}));
}

// The moc output is included after the class because a Q_OBJECT class defined in a .cpp file needs
// its generated code in the same translation unit.
QTEST_MAIN(TestExport)
#include "tst_export.moc"
