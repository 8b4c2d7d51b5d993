// The station log: where it lies, what an entry looks like read back, the
// faults that must never pass in silence, and the lines of a source going
// there, timed, before anyone else sees them.

#include "fakelinesource.h"
#include "fldigisource.h"
#include "fldigistandin.h"
#include "framefixtures.h"
#include "framestream.h"
#include "stationlog.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <thread>

using namespace vostrel;
namespace fx = vostrel::fixtures;

namespace {

// Lies 18 h 27 min 8.6 s before the midnight used in entriesReadBack(), so small steps from it
// stay on the same UTC day and in the file 2026-12-13.txt.
constexpr std::int64_t k20261213T053251_4 = 1797139971400; // 2026-12-13T05:32:51.4Z

// A file that cannot be opened gives a marker instead of an empty array, so a failed comparison
// shows whether the file was missing or merely empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Each frame of a text with its time and source, as "time source" or "-".
QStringList framesWithTimes(const QByteArray &text)
{
    QStringList out;
    // Lines that are no frames are passed over, so the length of the list also tells how many
    // lines were taken for frames.
    forEachFrameLine(text.toStdString(), LineEnds::Any, [&out](const FrameLine &line) {
        // A time line without a UTC time would show as 1970 here, since 0 takes its place.
        out << (line.time() ? QString::fromStdString(isoUtcText(line.time()->utcMs.value_or(0))
                                                     + " " + line.time()->source)
                            : QStringLiteral("-"));
    });
    return out;
}

// Gives the faults it is told to, in turn; 0 once they are used up.
class StandInWriter : public LogWriter
{
public:
    StandInWriter(std::vector<int> folderFaults, std::vector<int> appendFaults)
        : m_folderFaults(std::move(folderFaults)), m_appendFaults(std::move(appendFaults))
    {
    }
    int makeFolder(const std::string &) override { return next(m_folderFaults); }
    int append(const std::string &, std::string_view entry) override
    {
        // Taken before the entry is kept, so a failed call leaves no trace in entries, and their
        // number is that of the appends that succeeded.
        const int fault = next(m_appendFaults);
        if (fault == 0)
            entries.emplace_back(entry);
        return fault;
    }
    // Public so that a test can count what was saved after the log has taken the writer over.
    std::vector<std::string> entries;

private:
    static int next(std::vector<int> &faults)
    {
        if (faults.empty())
            return 0;
        // Taken from the front, so the faults come in the order given, and a 0 among them is a
        // success between two faults. With {ENOSPC, ENOSPC, 0, ENOSPC} the third call succeeds,
        // the fourth fails, and the fifth finds the list empty and succeeds.
        const int fault = faults.front();
        faults.erase(faults.begin());
        return fault;
    }
    std::vector<int> m_folderFaults;
    std::vector<int> m_appendFaults;
};

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// rows for the slot of the same name, which then runs once per row.
class TestStationLog : public QObject
{
    Q_OBJECT

private slots:
    void folder_data();
    void folder();
    void entriesReadBack();
    void faults_data();
    void faults();
    void twoWritersNeverMixInsideAnEntry();
    void sourceLogsBeforeHanding();
    void sourceSaysUntilItSavesAgain();
    void fldigiLinesTakeThePollsTime();
};

void TestStationLog::folder_data()
{
    QTest::addColumn<QByteArray>("xdgDataHome"); // "unset" for none
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QString>("folder");

    QTest::newRow("XDG_DATA_HOME")
        << QByteArray("/data") << QByteArray("/home/op") << "/data/vostrel/log";
    QTest::newRow("trailing slash")
        << QByteArray("/data/") << QByteArray("/home/op") << "/data/vostrel/log";
    QTest::newRow("unset") << QByteArray("unset") << QByteArray("/home/op")
                           << "/home/op/.local/share/vostrel/log";
    // Here the variable exists but holds nothing, which is another case than the null pointer that
    // "unset" becomes in folder().
    QTest::newRow("empty counts as unset")
        << QByteArray("") << QByteArray("/home/op") << "/home/op/.local/share/vostrel/log";
    QTest::newRow("relative is ignored")
        << QByteArray("data") << QByteArray("/home/op") << "/home/op/.local/share/vostrel/log";
    // With no place to be had from either variable, the answer is an empty folder name.
    QTest::newRow("neither") << QByteArray("unset") << QByteArray("") << "";
}

void TestStationLog::folder()
{
    QFETCH(QByteArray, xdgDataHome);
    QFETCH(QByteArray, home);
    QFETCH(QString, folder);

    // constData() of an empty QByteArray points to "" and is not null, so a marker word is needed
    // for a variable that does not exist, for which getenv() gives null.
    const char *xdg = xdgDataHome == "unset" ? nullptr : xdgDataHome.constData();
    QCOMPARE(QString::fromStdString(stationLogFolder(xdg, home.constData())), folder);
}

void TestStationLog::entriesReadBack()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("data/vostrel/log"); // made on the first entry
    StationLog log(folder.toStdString());
    const std::string frame = fx::kExampleNormalised;
    const std::int64_t midnight = 1797206400000; // 2026-12-14T00:00:00Z
    QCOMPARE(
        log.append({k20261213T053251_4, std::nullopt, "sound card", "812 Hz 22 wpm 14 dB"}, frame),
        std::string());
    // 100 ms before midnight still belongs to the 13th and reads 23:59:59.9, while the next entry,
    // 1 s after midnight, goes to the file of the 14th. The \r and the \n become one blank each,
    // hence the two blanks between DE and BEACON below.
    QCOMPARE(log.append({midnight - 100, std::nullopt, "fldigi", {}}, "VVV DE\r\nBEACON"),
             std::string());
    QCOMPARE(log.append({midnight + 1000, std::nullopt, "fldigi", {}}, fx::numberedFrame(2)),
             std::string());

    // The UTC date names the day's file; a line end inside a line becomes a blank.
    const QByteArray day = readAll(folder + "/2026-12-13.txt");
    QCOMPARE(day, "# 2026-12-13T05:32:51.4Z sound card 812 Hz 22 wpm 14 dB\n"
                      + QByteArray::fromStdString(frame)
                      + "\n# 2026-12-13T23:59:59.9Z fldigi\nVVV DE  BEACON\n");
    // The beacon text is no frame, so the day's two entries give one item.
    QCOMPARE(framesWithTimes(day), QStringList{"2026-12-13T05:32:51.4Z sound card"});
    QCOMPARE(framesWithTimes(readAll(folder + "/2026-12-14.txt")),
             QStringList{"2026-12-14T00:00:01.0Z fldigi"});
    // The mask leaves a single bit, and the empty set means that others may not read the file.
    QCOMPARE(QFile::permissions(folder + "/2026-12-13.txt") & QFileDevice::ReadOther,
             QFileDevice::Permissions());
}

// Each row sets one fault, in the folder step or in the append step. The reason must name the
// folder for the first and the day's file for the second.
void TestStationLog::faults_data()
{
    QTest::addColumn<std::vector<int>>("folderFaults");
    QTest::addColumn<std::vector<int>>("appendFaults");
    QTest::addColumn<QString>("reason");

    QTest::newRow("folder cannot be made")
        << std::vector<int>{EACCES} << std::vector<int>{} << "/log: Permission denied";
    QTest::newRow("read-only folder") << std::vector<int>{} << std::vector<int>{EACCES}
                                      << "/log/2026-12-13.txt: Permission denied";
    QTest::newRow("read-only file system") << std::vector<int>{} << std::vector<int>{EROFS}
                                           << "/log/2026-12-13.txt: Read-only file system";
    QTest::newRow("disk full") << std::vector<int>{} << std::vector<int>{ENOSPC}
                               << "/log/2026-12-13.txt: No space left on device";
    QTest::newRow("input/output error while flushing")
        << std::vector<int>{} << std::vector<int>{EIO} << "/log/2026-12-13.txt: Input/output error";
}

void TestStationLog::faults()
{
    QFETCH(std::vector<int>, folderFaults);
    QFETCH(std::vector<int>, appendFaults);
    QFETCH(QString, reason);

    auto writer = std::make_unique<StandInWriter>(folderFaults, appendFaults);
    // Fetched before the move, because the log owns the writer afterwards. It may be used only
    // while log lives.
    StandInWriter *standIn = writer.get();
    StationLog log("/log", std::move(writer));
    const LineTime time{k20261213T053251_4, std::nullopt, "fldigi", {}};
    QCOMPARE(QString::fromStdString(log.append(time, "VVV")), reason);
    QVERIFY(standIn->entries.empty());
    // The row's one fault is used up by now, so the same log must get through both steps without
    // being made anew.
    QCOMPARE(log.append(time, "VVV"), std::string()); // and it works again
    QCOMPARE(standIn->entries.size(), size_t{1});

    // The real writer, where the folder would lie inside a file.
    QTemporaryDir dir;
    // A regular file in the middle of the path gives ENOTDIR whoever runs the test, whereas a
    // folder without write permission would not stop root.
    QFile blocker(dir.filePath("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    const QString inFile = dir.filePath("file/vostrel/log");
    QCOMPARE(QString::fromStdString(StationLog(inFile.toStdString()).append(time, "VVV")),
             inFile + ": Not a directory");
}

// Two windows receiving at once: every entry stays whole, its time line right
// before its line.
void TestStationLog::twoWritersNeverMixInsideAnEntry()
{
    QTemporaryDir dir;
    constexpr int kEach = 150;
    const std::string long1(3000, 'A'); // longer than a pipe's atomic write
    const std::string long2(3000, 'B');
    const auto write = [&dir](const std::string &line, const char *source) {
        // Each thread has a log of its own, as two windows would, so a lock inside one log object
        // could not keep the entries apart.
        StationLog log(dir.path().toStdString());
        // The result of append() is dropped, but a lost entry shows in the count of lines below.
        // The times run at most 149 ms on, so every entry falls into one day's file.
        for (int i = 0; i < kEach; ++i)
            log.append({k20261213T053251_4 + i, std::nullopt, source, {}}, line);
    };
    std::thread first(write, long1, "one");
    std::thread second(write, long2, "two");
    first.join();
    second.join();
    const QList<QByteArray> lines = readAll(dir.filePath("2026-12-13.txt")).split('\n');
    // Two threads write 150 entries of two lines each, which is 600 lines, and split() adds an
    // empty piece after the last line end: 601.
    QCOMPARE(lines.size(), 4 * kEach + 1);
    // Goes through pairs of a time line and its line. The last i is 598; at 600 the condition
    // fails, which keeps the empty last piece out.
    for (int i = 0; i + 1 < lines.size(); i += 2) {
        const bool one = lines[i].endsWith(" one");
        QVERIFY2(one || lines[i].endsWith(" two"), lines[i].constData());
        QCOMPARE(lines[i + 1].toStdString(), one ? long1 : long2);
    }
}

// A source writes each line to the log before it hands the line on.
void TestStationLog::sourceLogsBeforeHanding()
{
    QTemporaryDir dir;
    fx::FakeLineSource source;
    source.setStationLog(std::make_shared<StationLog>(dir.path().toStdString()));
    source.setUtcClock([] { return k20261213T053251_4; });
    QByteArray seen;
    // The slot runs while the signal is being emitted, so seen holds what was in the file at that
    // moment, not what was written later.
    connect(&source, &LineSource::linesReceived, this,
            [&](const QStringList &) { seen = readAll(dir.filePath("2026-12-13.txt")); });
    QSignalSpy failures(&source, &LineSource::logFailed);
    source.send(QString::fromStdString(fx::kExampleLine));
    QCOMPARE(seen, "# 2026-12-13T05:32:51.4Z fake\n" + QByteArray::fromStdString(fx::kExampleLine)
                       + "\n");
    // With no fault before it, a saved line is not announced, not even with an empty reason.
    QCOMPARE(failures.count(), 0);
}

// Reception goes on through faults, and says so for every line not saved
// until one is saved again.
void TestStationLog::sourceSaysUntilItSavesAgain()
{
    // One result for each line sent: A and B fail, C is saved, D fails, and E is saved because the
    // list is used up.
    auto writer = std::make_unique<StandInWriter>(std::vector<int>{},
                                                  std::vector<int>{ENOSPC, ENOSPC, 0, ENOSPC});
    StandInWriter *standIn = writer.get();
    fx::FakeLineSource source;
    source.setStationLog(std::make_shared<StationLog>("/log", std::move(writer)));
    source.setUtcClock([] { return k20261213T053251_4; });
    QStringList events;
    connect(&source, &LineSource::linesReceived, this,
            [&](const QStringList &lines) { events << "lines " + lines.join(' '); });
    connect(&source, &LineSource::logFailed, this,
            [&](const QString &reason) { events << "not saved: " + reason; });
    source.send(QStringList{"A", "B"});
    source.send(QStringList{"C", "D"});
    source.send(QStringLiteral("E"));
    const QString full = QStringLiteral("not saved: /log/2026-12-13.txt: No space left on device");
    // The reports for a batch come before its lines are handed on. An empty reason, here after C
    // and again after E, says that saving works once more.
    QCOMPARE(events, (QStringList{full, full, "lines A B", "not saved: ", full, "lines C D",
                                  "not saved: ", "lines E"}));
    // C and E.
    QCOMPARE(standIn->entries.size(), size_t{2});
}

// fldigi's lines take the UTC time of the poll whose reply completed them.
void TestStationLog::fldigiLinesTakeThePollsTime()
{
    const QString frame = QString::fromStdString(fx::kExampleNormalised);
    // The frame is cut after 30 characters and only the second part ends in a line feed, so the
    // first reply completes no line.
    fx::FldigiStandIn server({"b64:" + frame.left(30), "b64:" + frame.mid(30) + "\n"});
    QVERIFY(server.listen());
    QTemporaryDir dir;
    FldigiSource source(QStringLiteral("127.0.0.1"), server.port());
    source.setStationLog(std::make_shared<StationLog>(dir.path().toStdString()));
    // Half a second on for every call the stand-in takes: the second completes the line.
    source.setUtcClock([&server] { return k20261213T053251_4 + 500 * server.calls(); });
    QSignalSpy received(&source, &LineSource::linesReceived);
    source.start();
    // Runs the event loop until the line has come, and gives up after 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 10000);
    source.stop();
    // Two calls of 500 ms each put the clock 1 s past 05:32:51.4, hence 52.4. A time taken after
    // the first call would read 51.9.
    QCOMPARE(readAll(dir.filePath("2026-12-13.txt")),
             "# 2026-12-13T05:32:52.4Z fldigi\n" + frame.toUtf8() + "\n");
}

// Sets up a QCoreApplication, whose event loop the waiting in the last test needs, and requires no
// display.
QTEST_GUILESS_MAIN(TestStationLog)
#include "tst_stationlog.moc"
