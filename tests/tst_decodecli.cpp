// The frame stream, the CSV and JSON lines formats and the command-line decoder.

#include "decodecli.h"
#include "filesupport.h"
#include "frameexport.h"
#include "framefixtures.h"
#include "framestore.h"
#include "framestream.h"
#include "linetime.h"
#include "recordingname.h"
#include "valuetext.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "cwgenerator.h"
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace vostrel;
using namespace vostrel::filesupport;
namespace fx = vostrel::fixtures;

namespace {

// One frame line's number and its decoded record, copied out so that two readings of the same text
// can be compared after the reading is over. Equality looks at the line number, Raw and Value;
// another field of FrameRecord that differed would go unnoticed.
struct Found
{
    std::int64_t line = 0;
    FrameRecord record;
    bool operator==(const Found &other) const
    {
        // The bytes of Value are compared instead of the numbers, so 0.0 and -0.0 count as
        // different, and two NaNs with the same bits count as equal.
        return line == other.line && record.Raw == other.record.Raw
               && std::memcmp(record.Value.data(), other.record.Value.data(),
                              sizeof record.Value)
                      == 0; // bit for bit
    }
};

// The same frames; a line longer than the stream keeps (64 KiB) keeps its
// runs of blanks as one in its raw text, the rest is the same bit for bit.
bool sameFrames(std::vector<Found> got, std::vector<Found> expected)
{
    // Has to agree with the length at which the stream starts to shorten blanks. If the stream's
    // limit became smaller than this, lines between the two lengths would be compared unsqueezed
    // and fail.
    constexpr std::size_t kLongLine = 64 * 1024;
    // Checked first, because the loop below indexes both lists with the same i.
    if (got.size() != expected.size())
        return false;
    // std::unique drops an element when this holds for it and the one kept before it, so "A   B"
    // becomes "A B". Tabs and other characters are left alone, and so are single blanks.
    const auto twoBlanks = [](char a, char b) { return a == ' ' && b == ' '; };
    const auto squeeze = [&twoBlanks](std::string &raw) {
        raw.erase(std::unique(raw.begin(), raw.end(), twoBlanks), raw.end());
    };
    for (std::size_t i = 0; i < got.size(); ++i) {
        // The expected side decides, as it comes from the whole text and still has its full
        // length, while the streamed side may already be shortened. Both are then squeezed alike.
        // Shorter lines are compared with their blanks exactly as they are.
        if (expected[i].record.Raw.size() > kLongLine) {
            squeeze(got[i].record.Raw);
            squeeze(expected[i].record.Raw);
        }
    }
    return got == expected;
}

// Reads the frames of a text in one of two ways: with blockSize 0 the whole text at once, which
// the tests take as the reference, otherwise through a FrameStream fed blockSize bytes at a time.
// Both use the same collector, so a difference in the result comes from the cutting.
std::vector<Found> frames(std::string_view text, LineEnds ends, std::size_t blockSize = 0)
{
    std::vector<Found> out;
    const auto collect = [&](const FrameLine &line) {
        // The line number is taken and the record decoded into a Found of its own while the
        // callback runs, so nothing in the result depends on the FrameLine afterwards.
        Found found{line.number(), {}};
        line.decodeInto(found.record);
        out.push_back(found);
    };
    if (blockSize == 0) {
        forEachFrameLine(text, ends, collect);
        return out;
    }
    FrameStream stream(ends);
    // substr shortens the last piece to what is left: 10 bytes in blocks of 4 are fed as 4, 4 and
    // 2.
    for (std::size_t pos = 0; pos < text.size(); pos += blockSize)
        stream.feed(text.substr(pos, blockSize), collect);
    // Hands over a last line that has no line end. Without it, a text that stops right after a
    // frame would lose that frame, and the result would differ from the whole reading.
    stream.finish(collect);
    return out;
}

// What one run of the command gave. The status stays -1 when the temporary files or the pipe could
// not be set up, so a test that expects 0, 1 or 2 fails instead of passing on empty output.
struct Run
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// The command in this process, standard input from a file holding input.
Run runInProcess(const QStringList &args, const QByteArray &input = {})
{
    QTemporaryFile in, out, err;
    Run run;
    // The input is written and then rewound, because the command reads from the same descriptor
    // and would otherwise start at the end of the file and see nothing.
    if (!in.open() || !out.open() || !err.open() || in.write(input) != input.size() || !in.seek(0))
        return run;
    // The command reads the bare descriptor and knows nothing of Qt's write buffer, so everything
    // must have reached the file before it starts.
    in.flush();
    std::vector<std::string> argv;
    for (const QString &a : args)
        argv.push_back(a.toStdString());
    // The command gets plain descriptors for input, output and errors in that order; the
    // QTemporaryFile objects keep owning them and close them when they go out of scope.
    run.status = runDecodeCommand(argv, {in.handle(), out.handle(), err.handle()});
    // The descriptors share their file position with the command, which has moved it by writing.
    // Reading starts from the beginning again.
    out.seek(0);
    err.seek(0);
    run.out = out.readAll();
    run.err = err.readAll();
    return run;
}

// The command in this process, standard input a pipe that a thread fills.
Run runThroughPipe(const QStringList &args, const QByteArray &input)
{
    // Only the output and the errors go to files here. The input has to be a real pipe, since a
    // pipe cannot be rewound and the command must cope with that.
    QTemporaryFile out, err;
    Run run;
    int fds[2];
    if (!out.open() || !err.open() || ::pipe(fds) != 0)
        return run;
    // A pipe holds a limited amount, so writing all the input before the command reads could block
    // for good; a second thread writes while the command reads. The input is captured by
    // reference, which holds because the thread is joined before this function returns. Closing
    // the write end is what tells the command that the input is over.
    std::thread writer([&input, fd = fds[1]] {
        for (qsizetype at = 0; at < input.size();) {
            // write() may take fewer bytes than offered, so the loop goes on from where the last
            // call stopped. An error or a result of 0 ends it.
            const ssize_t n = ::write(fd, input.constData() + at, input.size() - at);
            if (n <= 0)
                break;
            at += n;
        }
        ::close(fd);
    });
    std::vector<std::string> argv;
    for (const QString &a : args)
        argv.push_back(a.toStdString());
    run.status = runDecodeCommand(argv, {fds[0], out.handle(), err.handle()});
    // Joined before the read end is closed: a write to a pipe without a reader raises SIGPIPE,
    // which by default would end the whole test program.
    writer.join();
    ::close(fds[0]);
    out.seek(0);
    err.seek(0);
    run.out = out.readAll();
    run.err = err.readAll();
    return run;
}

// Joins lines into one text with an LF after each, the last one included; no lines give an empty
// text.
QByteArray lf(const std::vector<std::string> &lines)
{
    QByteArray text;
    for (const std::string &line : lines)
        text += QByteArray::fromStdString(line) + '\n';
    return text;
}

// The complete first row of the CSV output with its CR LF, so that it can be put directly before
// expected rows. It has 19 columns: six about the frame, then 13 values. Counted from 0, the tests
// below read column 3 as the time, 4 as the offset and 5 as the raw line.
const QByteArray kHeader
    = "frame,file,line,time,offset,raw,PA RF Output Power [V],Bus Voltage [V],Battery Voltage [V],"
      "Beacon Voltage [V],Transponder Voltage [V],Transponder Current [mA],"
      "Beacon Current [mA],Bus Current [mA],OBC Temperature [C],Antenna Temperature [C],"
      "Battery Temperature [C],-X Solar Array Temperature [C],"
      "+X Solar Array Temperature [C]\r\n";

} // namespace

// Qt Test runs each private slot as a test and calls the slot with the same name and _data first
// to fill its table. Most command tests call runDecodeCommand in this process; programExitStatus
// and closedPipe start the built program, because they need its real exit status and standard
// output. Several tests make a temporary folder the current one, so that the file names in the
// output are the short names passed as arguments.
class TestDecodeCli : public QObject
{
    Q_OBJECT

private slots:
    void lineEnds_data();
    void lineEnds();
    void blocksOfAnySize_data();
    void blocksOfAnySize();
    void storeKeepsItsLimit();
    void valueTextOfDecodedValues();
    void wholeNumberText();
    void csvHeaderAndQuoting_data();
    void csvHeaderAndQuoting();
    void jsonLinesParse();
    void jsonEscapesTheRawLine();
    void moreThan1000Frames();
    void arguments_data();
    void arguments();
    void programExitStatus_data();
    void programExitStatus();
    void closedPipe();
    void outputReplacesInputSafely();
    void recordings_data();
    void recordings();
    void inputByContent_data();
    void inputByContent();
    void blanksKeptBounded_data();
    void blanksKeptBounded();
    void outputFile_data();
    void outputFile();
    void timeColumns_data();
    void timeColumns();
    void recordingStartFromName_data();
    void recordingStartFromName();
};

void TestDecodeCli::lineEnds_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<int>>("crlfLines"); // frame line numbers, CR LF only
    QTest::addColumn<QList<int>>("anyLines");  // frame line numbers, any line end

    // The frame without a line end, so each row decides what stands between the frames and whether
    // the last one is ended.
    const QByteArray f = QByteArray::fromStdString(fx::kExampleNormalised);
    const QList<int> none;
    QTest::newRow("empty") << QByteArray() << none << none;
    QTest::newRow("CR LF") << "x\r\n" + f + "\r\n" + f << QList<int>{2, 3} << QList<int>{2, 3};
    QTest::newRow("LF") << "x\n" + f + "\n" + f + "\n" << none << QList<int>{2, 3};
    QTest::newRow("CR") << f + "\r" + f << none << QList<int>{1, 2};
    QTest::newRow("LF CR is two ends") << f + "\n\r" + f << none << QList<int>{1, 3};
    QTest::newRow("CR CR LF") << f + "\r\r\n" + f << QList<int>{2} << QList<int>{1, 3};
    QTest::newRow("U+2028 and U+2029")
        << f + "\xE2\x80\xA8" + f + "\xE2\x80\xA9" + f << none << QList<int>{1, 2, 3};
    QTest::newRow("U+FDD0 and U+FDD1")
        << f + "\xEF\xB7\x90" + f + "\xEF\xB7\x91" + f << none << QList<int>{1, 2, 3};
    QTest::newRow("other E2 and EF characters")
        << "\xE2\x82\xAC\xEF\xBB\xBF\xE2\x80\r\n" + f << QList<int>{2} << QList<int>{2};
    // The text stops in the middle of what could become U+2028. The two bytes are a line of their
    // own without a frame, and looking for the third byte must not run past the end.
    QTest::newRow("E2 80 cut by the end") << f + "\n\xE2\x80" << none << QList<int>{1};
}

void TestDecodeCli::lineEnds()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<int>, crlfLines);
    QFETCH(QList<int>, anyLines);

    // Reads the same text once under each rule and compares the complete list of line numbers, so
    // an extra frame fails as well as a missing one.
    for (const auto &[ends, expected] :
         {std::pair{LineEnds::CrLf, crlfLines}, std::pair{LineEnds::Any, anyLines}}) {
        QList<int> lines;
        for (const Found &found : frames(text.toStdString(), ends))
            lines.push_back(static_cast<int>(found.line));
        QCOMPARE(lines, expected);
    }
}

// Texts whose result could depend on where a block ends: line ends of several bytes, and lines
// longer than the 64 KiB that the stream keeps as they are, both as noise and as frames padded
// with blanks.
void TestDecodeCli::blocksOfAnySize_data()
{
    QTest::addColumn<QByteArray>("text");

    const QByteArray f = QByteArray::fromStdString(fx::kExampleLine);
    QTest::newRow("mixed ends and separators")
        << "noise\r\n" + f + "\r" + f + "\r\n\n" + f + "\xE2\x80\xA8" + f + "\xEF\xB7\x91x\n" + f;
    QTest::newRow("long noise line before a frame") << QByteArray(200000, 'Q') + "\r" + f + "\r\n";
    // The blanks before the frame and those after it each exceed the kept length, so both sides
    // have to be shortened while the frame between them survives.
    QTest::newRow("frame padded with blanks beyond the kept length")
        << "x\n" + QByteArray(150000, ' ') + f + QByteArray(70000, ' ') + "\r\n" + f;
    // Starts like a frame but goes on with letters instead of blanks, so it turns out to be noise;
    // the real frame after it must still be found with line number 2.
    QTest::newRow("long line that starts like a frame")
        << "CAS2TFTFT" + QByteArray(150000, 'A') + "\n" + f;
    // A long line that may still be a frame grows over many blocks; its end may
    // be cut by the end of any of them.
    const QByteArray padded = "CAS2T" + QByteArray(300000, ' ') + f.mid(5);
    QTest::newRow("long padded frame, CR LF") << padded + "\r\n" + f;
    QTest::newRow("long padded frame, U+2028") << padded + "\xE2\x80\xA8" + f;
    QTest::newRow("long padded frame, U+FDD1") << padded + "\xEF\xB7\x91" + f;
    // The blanks leave it open whether this becomes a frame; only the letters after them settle
    // it. The stream must then give up the line and still find the frame on the next one.
    QTest::newRow("long padded line that becomes noise")
        << "CAS2T" + QByteArray(300000, ' ') + QByteArray(300000, 'N') + "\r\n" + f;
}

void TestDecodeCli::blocksOfAnySize()
{
    QFETCH(QByteArray, text);

    const std::string whole = text.toStdString();
    for (const LineEnds ends : {LineEnds::CrLf, LineEnds::Any}) {
        // The reading of the whole text is the reference for each block size under the same rule.
        const std::vector<Found> expected = frames(whole, ends);
        // Guards against two empty lists agreeing. Under CrLf there may be none: in the row with
        // 200000 letters, a CR stands before the frame, so noise and frame are one line there.
        if (ends == LineEnds::Any)
            QVERIFY(!expected.empty());
        // Blocks of 1 and 2 cut through each line end of three bytes, 64 and 4096 cut long lines
        // into many pieces, and 65537 is one byte more than the 64 KiB the stream keeps.
        for (const std::size_t block : {1, 2, 3, 7, 64, 4096, 65537}) {
            if (block < 64 && whole.size() > 1000)
                continue; // byte by byte through long lines takes long and shows nothing new
            QVERIFY2(sameFrames(frames(whole, ends, block), expected),
                     QByteArray::number(qulonglong(block)));
        }
    }
}

// Compares the store with the plain reading of the same text: it counts all 1500 frame lines of
// the paste but keeps 1000, and those are the first ones in their order.
void TestDecodeCli::storeKeepsItsLimit()
{
    std::string text;
    // Each even frame is followed by a noise line, so frames and lines are numbered differently
    // and the store cannot pass by counting lines.
    for (int i = 1; i <= 1500; ++i)
        text += fx::numberedFrame(i) + (i % 2 ? "\r\n" : "\r\nnoise\r\n");
    const std::vector<Found> all = frames(text, LineEnds::CrLf);
    QCOMPARE(all.size(), std::size_t{1500});
    auto store = std::make_unique<FrameStore>();
    QCOMPARE(store->ProcessPaste(text).frameLines, 1500);
    QCOMPARE(store->FrameCount(), 1000);
    // The store counts its frames from 1, the vector from 0, hence n - 1.
    for (int n = 1; n <= 1000; ++n)
        QVERIFY(store->Frames(n).Raw == all[size_t(n - 1)].record.Raw
                && store->Frames(n).Value == all[size_t(n - 1)].record.Value);
}

void TestDecodeCli::valueTextOfDecodedValues()
{
    // Every value a field can give (n, n/2, n/100 for 32-bit n), written from whole numbers.
    for (const int n : {0, 1, -1, 5, 7, 10, 99, 100, 101, 105, 812, -15, 999, 123456, -2147483647,
                        2147483647, 1000000000}) {
        // Widened before the multiplications below: 2147483647 * 100 does not fit into an int.
        const auto hundredths = static_cast<long long>(n);
        // Builds the expected text with whole numbers alone, so no rounding can hide in it. Zeros
        // at the end of the fraction are dropped: 812 gives "8.12", 810 would give "8.1", 500
        // gives "5", and 105 gives "1.05" with its inner zero. The sign is written separately,
        // because -15 / 100 is 0 and would lose it: the result is "-0.15".
        const auto text = [](long long h) {
            std::string s = h < 0 ? "-" : "";
            const long long a = h < 0 ? -h : h;
            s += std::to_string(a / 100);
            if (a % 100 != 0) {
                s += '.' + std::to_string(a % 100 / 10);
                if (a % 10 != 0)
                    s += std::to_string(a % 10);
            }
            return s;
        };
        QCOMPARE(valueText(n / 100.0, "."), text(hundredths));
        // Half of n is n * 50 hundredths: for 5 that is 250, which reads "2.5".
        QCOMPARE(valueText(n / 2.0, "."), text(hundredths * 50));
        // A whole number has no fraction, so the comma passed here must not appear, neither as a
        // decimal sign nor between thousands.
        QCOMPARE(valueText(static_cast<double>(n), ","), text(hundredths * 100));
        // The exports write the same from whole hundredths.
        for (const long long h : {hundredths, hundredths * 50, hundredths * 100}) {
            char buf[kMaxHundredthsText];
            // The text in buf is not read as a terminated string; what writeHundredthsText returns
            // marks its end.
            QCOMPARE(std::string(buf, writeHundredthsText(buf, h)), valueText(h / 100.0, "."));
        }
    }
}

void TestDecodeCli::wholeNumberText()
{
    // Frame and line numbers of the exports: every length, at the edges of the pieces.
    for (const std::uint64_t n :
         {0ull, 7ull, 10ull, 99ull, 100ull, 999ull, 1000ull, 1001ull, 10010ull, 999999ull,
          1000000ull, 1000001ull, 1234567890123ull, 18446744073709551615ull}) {
        // The same buffer size has to hold the largest 64-bit number, which has 20 digits. Numbers
        // such as 1001 and 10010 check that zeros inside a number are not lost.
        char buf[kMaxHundredthsText];
        QCOMPARE(std::string(buf, writeWholeText(buf, n)), std::to_string(n));
    }
}

void TestDecodeCli::csvHeaderAndQuoting_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("row");

    // The 13 values in the row come from the numbers after the first. 812 reads 8.12 and 500 reads
    // 5; 107 is halved to 53.5. In the raw line a temperature has a leading digit for its sign, 1
    // for plus and 0 for minus: 23 is sent as 123 and -15 as 015.
    const std::array<int, 14> n{0, 140, 812, 805, 500, 512, 107, 260, 345, 23, -15, 18, -6, 37};
    QTest::newRow("plain")
        << QString("in.txt") << QByteArray::fromStdString(fx::frameLine(n))
        << QByteArray("1,in.txt,1,,,CAS2TFTFT140812805500512107260345123015118006137AUVEBDNTAUVE,"
                      "140,8.12,8.05,5,5.12,53.5,130,172.5,23,-15,18,-6,37\r\n");
    // The letters are given in lower case and come out in upper case. The comma forces quotes
    // around the field, and the quote inside it is doubled, as CSV requires.
    QTest::newRow("comma and quote in the line")
        << QString("in.txt") << QByteArray::fromStdString(fx::frameLine(n, "au,e\"bdntauv"))
        << QByteArray(
               "1,in.txt,1,,,\"CAS2TFTFT140812805500512107260345123015118006137AU,E\"\"BDNTAUV\","
               "140,8.12,8.05,5,5.12,53.5,130,172.5,23,-15,18,-6,37\r\n");
    QTest::newRow("comma in the file name")
        << QString("a,b.txt") << QByteArray::fromStdString(fx::frameLine(n))
        << QByteArray(
               "1,\"a,b.txt\",1,,,CAS2TFTFT140812805500512107260345123015118006137AUVEBDNTAUVE,"
               "140,8.12,8.05,5,5.12,53.5,130,172.5,23,-15,18,-6,37\r\n");
}

void TestDecodeCli::csvHeaderAndQuoting()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, row);

    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(file), line + "\n"));
    // With the folder current, the file can be passed by its bare name, which is what the file
    // column must then show.
    QVERIFY(QDir::setCurrent(dir.path()));
    const Run run = runInProcess({file});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out, kHeader + row);
}

void TestDecodeCli::jsonLinesParse()
{
    const QByteArray input = "noise\n" + QByteArray::fromStdString(fx::kExampleLine) + "\r\n\"\\\n"
                             + QByteArray::fromStdString(fx::numberedFrame(7));
    const Run run = runInProcess({"--format=jsonl"}, input);
    QCOMPARE(run.status, 0);
    const QList<QByteArray> lines = run.out.split('\n');
    // Two objects, each ended by LF, split into three pieces, the last of them empty.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[2].isEmpty());
    QJsonParseError error;
    const QJsonObject first = QJsonDocument::fromJson(lines[0], &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(first.value("frame").toInteger(), 1);
    QCOMPARE(first.value("file").toString(), "-");
    QCOMPARE(first.value("line").toInteger(), 2);
    QCOMPARE(first.value("raw").toString(), QString::fromStdString(fx::kExampleLine).toUpper());
    // Checked apart from the value, since the number must not be written as a quoted string. The
    // names here have no unit, unlike the CSV header's "Bus Voltage [V]".
    QVERIFY(first.value("Bus Voltage").isDouble());
    QCOMPARE(first.value("Bus Voltage").toDouble(), 8.12);
    QCOMPARE(first.value("Antenna Temperature").toDouble(), -15.0);
    QVERIFY(first.value("time").isNull());
    QVERIFY(first.value("offset").isNull());
    // The six fields about the frame and the 13 values; time and offset are present even when they
    // are null.
    QCOMPARE(first.size(), 6 + 13);
    const QJsonObject second = QJsonDocument::fromJson(lines[1], &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(second.value("line").toInteger(), 4);
    QCOMPARE(second.value("frame").toInteger(), 2);
}

void TestDecodeCli::jsonEscapesTheRawLine()
{
    // A frame whose last field holds a quote, a backslash, a tab, a letter
    // beyond ASCII and a byte that is no UTF-8.
    const std::array<int, 14> n{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    // The literal is split after \xFF because a hex escape takes all the hex digits that follow,
    // and the "a" of the next word is one.
    const std::string line = fx::frameLine(n, "\"\\\t\xC3\xA9\xFF"
                                              "aUVEBDN");
    const Run run = runInProcess({"--format=jsonl"}, QByteArray::fromStdString(line + "\n"));
    QCOMPARE(run.status, 0);
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(run.out.split('\n')[0], &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // Only ASCII letters become upper case: the "a" turns into "A" while the two-byte letter stays
    // as it was. The byte that is no UTF-8 arrives as U+FFFD, so the object can still be parsed.
    QCOMPARE(object.value("raw").toString(),
             QString::fromStdString(fx::frameLine(n, ""))
                 + QString::fromUtf16(u"\"\\\t\u00e9\ufffdAUVEBDN"));
}

void TestDecodeCli::moreThan1000Frames()
{
    std::vector<std::string> lines;
    // More frames than the 1000 a FrameStore keeps, so the command must pass frames on without
    // that limit.
    for (int i = 1; i <= 2500; ++i)
        lines.push_back(fx::numberedFrame(i));
    const Run run = runInProcess({"-"}, lf(lines));
    QCOMPARE(run.status, 0);
    const QList<QByteArray> rows = run.out.split('\n');
    // The header, 2500 rows and the empty piece after the last line end. As the header is rows[0],
    // frame n is rows[n].
    QCOMPARE(rows.size(), 1 + 2500 + 1);
    QVERIFY(rows[2500].startsWith("2500,-,2500,,,"
                                  + QByteArray::fromStdString(fx::numberedFrame(2500))));
}

// The rows show the rule for the exit status: 0 for success, 2 for a wrong command line and 1 for
// a file that cannot be read or written.
void TestDecodeCli::arguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("err"); // the first line of the error output

    QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray();
    QTest::newRow("unknown option")
        << QStringList{"--frames"} << 2 << QByteArray("vostrel-decode: unknown option --frames");
    QTest::newRow("unknown format")
        << QStringList{"--format", "xml"} << 2 << QByteArray("vostrel-decode: unknown format xml");
    QTest::newRow("format without value")
        << QStringList{"--format"} << 2 << QByteArray("vostrel-decode: --format needs a value");
    QTest::newRow("start without a zone")
        << QStringList{"--start", "2026-12-13T05:32:51"} << 2
        << QByteArray("vostrel-decode: --start needs a UTC time such as 2026-12-13T05:32:51Z, not "
                      "2026-12-13T05:32:51");
    QTest::newRow("empty output name") << QStringList{"--output="} << 2
                                       << QByteArray("vostrel-decode: --output needs a file name");
    QTest::newRow("missing file") << QStringList{"missing.txt", "-"} << 1
                                  << QByteArray(
                                         "vostrel-decode: missing.txt: No such file or directory");
    QTest::newRow("a folder") << QStringList{"."} << 1
                              << QByteArray("vostrel-decode: .: Is a directory");
    QTest::newRow("output into a missing folder")
        << QStringList{"--output", "no/such/out.csv"} << 1
        << QByteArray("vostrel-decode: no/such/out.csv: No such file or directory");
}

void TestDecodeCli::arguments()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QByteArray, err);

    QTemporaryDir dir;
    // A new, empty folder, so missing.txt and no/such are certain not to exist.
    QVERIFY(QDir::setCurrent(dir.path()));
    const QByteArray frame = QByteArray::fromStdString(fx::kExampleLine);
    const Run run = runInProcess(args, frame);
    QCOMPARE(run.status, status);
    // Only the first line is compared, because the usage follows after a wrong argument. Splitting
    // empty output still gives one empty piece, so first() is valid for --help.
    QCOMPARE(run.err.split('\n').first(), err);
    if (status == 2)
        QVERIFY(run.err.contains("Usage: vostrel-decode"));
    if (args.first() == "--help")
        QVERIFY(run.out.startsWith("Usage: vostrel-decode"));
    // The CR LF before the row ends the header, so this is the first frame, read from standard
    // input in spite of the missing file named before it.
    if (args.contains("-")) // the other inputs are still decoded
        QVERIFY(run.out.contains("\r\n1,-,1,"));
}

void TestDecodeCli::programExitStatus_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("stdoutFile");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("err");

    QTest::newRow("help") << QStringList{"--help"} << QString() << 0 << QByteArray();
    QTest::newRow("wrong option") << QStringList{"-x"} << QString() << 2
                                  << QByteArray("vostrel-decode: unknown option -x\nUsage:");
    QTest::newRow("unreadable input") << QStringList{"missing.txt", "in.txt"} << QString() << 1
                                      << QByteArray("vostrel-decode: missing.txt: No such file");
    // On Linux, /dev/full accepts being opened and fails each write with "No space left on
    // device", so the error shows up while writing and not when the file is opened.
    QTest::newRow("full disk, standard output")
        << QStringList{"in.txt"} << QString("/dev/full") << 1
        << QByteArray("vostrel-decode: standard output: No space left on device");
    QTest::newRow("full disk, --output")
        << QStringList{"--output", "/dev/full", "in.txt"} << QString() << 1
        << QByteArray("vostrel-decode: /dev/full: No space left on device");
}

void TestDecodeCli::programExitStatus()
{
    QFETCH(QStringList, args);
    QFETCH(QString, stdoutFile);
    QFETCH(int, status);
    QFETCH(QByteArray, err);

    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("in.txt"), lf({fx::kExampleLine})));
    QProcess process;
    process.setWorkingDirectory(dir.path());
    // With the output sent to a file, QProcess has nothing to read back, which is why the last
    // check of this test leaves such rows out.
    if (!stdoutFile.isEmpty())
        process.setStandardOutputFile(stdoutFile);
    process.start(QStringLiteral(VOSTREL_DECODE_PATH), args);
    QVERIFY(process.waitForFinished(20000));
    // Asked before the exit code, which means nothing when the program has crashed.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), status);
    const QByteArray stderrText = process.readAllStandardError();
    // An empty expectation requires that nothing at all was printed; otherwise only the beginning
    // has to match.
    QVERIFY2(err.isEmpty() ? stderrText.isEmpty() : stderrText.startsWith(err), stderrText);
    if (args.contains("in.txt") && stdoutFile.isEmpty() && !args.contains("--output"))
        QVERIFY(process.readAllStandardOutput().contains("1,in.txt,1,,,CAS2T FTFT"));
}

void TestDecodeCli::closedPipe()
{
    // vostrel-decode in.txt | head -c 100: far more output than a pipe holds,
    // and the reader goes away after the first bytes.
    QTemporaryDir dir;
    // The volume matters: a small output would fit into the pipe, and the program could finish
    // without noticing that the reader has gone.
    std::vector<std::string> lines(100000, fx::kExampleLine);
    QVERIFY(writeFile(dir.filePath("in.txt"), lf(lines)));
    QProcess process;
    QProcess head;
    // The two processes must be connected before either of them is started.
    process.setStandardOutputProcess(&head);
    process.setWorkingDirectory(dir.path());
    head.start(QStringLiteral("head"), {"-c", "100"});
    process.start(QStringLiteral(VOSTREL_DECODE_PATH), {"in.txt"});
    QVERIFY(head.waitForFinished(20000));
    QCOMPARE(head.readAllStandardOutput().size(), 100);
    QVERIFY(process.waitForFinished(20000));
    // A program killed by SIGPIPE would not count as a normal exit. The program must survive the
    // closed pipe, report it as a failed write and return 1.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(process.readAllStandardError(),
             QByteArray("vostrel-decode: standard output: Broken pipe\n"));
}

void TestDecodeCli::outputReplacesInputSafely()
{
    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    const QByteArray input = lf({fx::kExampleLine, fx::numberedFrame(3)});
    QVERIFY(writeFile("log.txt", input));
    // The same file is input and output. Emptying it for writing before it has been read would
    // leave a header without frames, so the old content has to last until the new one is complete.
    const Run run = runInProcess({"--output", "log.txt", "log.txt"});
    QCOMPARE(run.status, 0);
    const QByteArray csv = readFile("log.txt");
    QVERIFY(csv.startsWith(kHeader + "1,log.txt,1,,,CAS2T FTFT"));
    // One for the header and one for each of the two frames.
    QCOMPARE(csv.count("\r\n"), 3);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
             QStringList{"log.txt"}); // nothing left beside it
}

void TestDecodeCli::recordings_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out"); // "frames" and "lines" stand for the expected output
    QTest::addColumn<QByteArray>("err");

    // Each row names one of the files that the test creates. "frames" leads to a check of the CSV
    // rows, "lines" to a comparison with the text that was sent, and anything else is the exact
    // output.
    QTest::newRow("frames as CSV")
        << "pass.wav" << QStringList{} << 0 << QByteArray("frames") << QByteArray();
    QTest::newRow("frames with absolute times, the start from the name")
        << "SDRSharp_20161103_123456Z_145800000Hz_AF.wav" << QStringList{} << 0
        << QByteArray("frames") << QByteArray();
    QTest::newRow("frames with absolute times from --start")
        << "pass.wav" << QStringList{"--start", "2016-11-03T12:34:56Z"} << 0 << QByteArray("frames")
        << QByteArray();
    QTest::newRow("decoded lines") << "pass.wav" << QStringList{"--format", "text"} << 0
                                   << QByteArray("lines") << QByteArray();
    QTest::newRow("told by content, not by name")
        << "pass.txt" << QStringList{"--format=text"} << 0 << QByteArray("lines") << QByteArray();
    // The header is already written when the recording turns out to be unreadable, so it stands on
    // standard output beside the error and status 1.
    QTest::newRow("a broken recording")
        << "broken.wav" << QStringList{} << 1 << QByteArray(kHeader)
        << QByteArray("vostrel-decode: broken.wav: not a readable recording");
    QTest::newRow("random bytes are text without frames")
        << "noise.ogg" << QStringList{} << 0 << QByteArray(kHeader) << QByteArray();
}

void TestDecodeCli::recordings()
{
    QFETCH(QString, file);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    // Two beacon frames keyed clean at 8 kHz, 2.5 s apart.
    const std::vector<std::string> sent = {fx::kExampleLine, fx::numberedFrame(3)};
    vostrel::cw::CwSignal signal;
    signal.sampleRate = 8000;
    signal.pauseS = 2.5;
    std::vector<std::string> upper;
    // Morse code has no upper and lower case, and decoded lines come out in upper case, so the
    // expectation is converted as well.
    for (const std::string &line : sent)
        upper.push_back(QString::fromStdString(line).toUpper().toStdString());
    vostrel::cw::CwGenerator generator(signal, upper);
    std::string error;
    QVERIFY2(generator.writeWav(dir.filePath("pass.wav").toStdString(), error), error.c_str());
    // The same audio under a name that says text; it must still be decoded as a recording.
    QVERIFY(QFile::copy(dir.filePath("pass.wav"), dir.filePath("pass.txt")));
    QVERIFY(QFile::copy(dir.filePath("pass.wav"),
                        dir.filePath("SDRSharp_20161103_123456Z_145800000Hz_AF.wav")));
    // The length is given because the data contains zero bytes, which would end a plain literal.
    // The header announces a format block of 16 bytes, but the file stops after two of them.
    QVERIFY(writeFile(dir.filePath("broken.wav"),
                      QByteArray("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x07\x07", 22)));
    QVERIFY(writeFile(dir.filePath("noise.ogg"), QByteArray("\x01\x02 not audio at all\n")));

    const Run run = runInProcess(QStringList(options) << file);
    QCOMPARE(run.status, status);
    QVERIFY2(err.isEmpty() ? run.err.isEmpty() : run.err.startsWith(err), run.err.constData());
    if (out == "lines") {
        QCOMPARE(run.out, lf(upper));
    } else if (out == "frames") {
        const QList<QByteArray> rows = run.out.split('\n');
        QCOMPARE(rows.size(), 4); // header, two frames, nothing after the last CR LF
        QCOMPARE(rows[0] + '\n', kHeader);
        QVERIFY2(rows[1].startsWith("1," + file.toUtf8() + ",2,"), rows[1]); // after its time line
        QCOMPARE(rows[1].split(',').value(5), QByteArray::fromStdString(upper[0]));
        QVERIFY2(rows[2].startsWith("2," + file.toUtf8() + ",4,"), rows[2]);
        // Each frame's offset is where its line ended in the audio: the second
        // a frame and a pause after the first; with the start known, its time.
        const bool started = file.startsWith("SDRSharp") || options.contains("--start");
        // Kept for both frames, so that their distance can be compared after the loop.
        double offsets[2] = {};
        for (int i = 0; i < 2; ++i) {
            const QList<QByteArray> columns = rows[i + 1].split(',');
            bool number = false;
            offsets[i] = columns.value(4).toDouble(&number);
            QVERIFY2(number && offsets[i] > 0, rows[i + 1]);
            const std::int64_t start = 1478176496000; // 2016-11-03T12:34:56Z
            // The time is the start plus the offset in milliseconds: an offset of 20.5 s gives
            // 12:35:16.5. Without a known start the column must be empty, not a time counted from
            // 1970.
            QCOMPARE(QString::fromUtf8(columns.value(3)),
                     started ? QString::fromStdString(
                         isoUtcText(start + static_cast<std::int64_t>(offsets[i] * 1000)))
                             : QString());
        }
        // The second line ends a whole pause and its own keying after the first, so the distance
        // must exceed the pause alone.
        QVERIFY2(offsets[1] - offsets[0] > signal.pauseS, rows[2]);
    } else {
        QCOMPARE(run.out, out);
    }
}

// The time and offset columns, from a station log's time lines, a
// recording's offsets and its start (--start, or the file's name).
void TestDecodeCli::timeColumns_data()
{
    QTest::addColumn<QString>("file"); // empty: standard input
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("times"); // time|offset per frame

    const QByteArray f = QByteArray::fromStdString(fx::kExampleNormalised) + "\n";
    const QByteArray g = QByteArray::fromStdString(fx::numberedFrame(3)) + "\n";
    const QByteArray log = "# 2026-12-13T05:32:51.4Z sound card 812 Hz 22 wpm 14 dB\n" + f
                           + "# 2026-12-13T05:33:02.0Z fldigi\n" + g;
    // The time line applies to the line directly after it. The second frame comes after noise, so
    // it has neither time nor offset.
    const QByteArray offsets = "# +83.4 s recording\n" + f + "noise\n" + g;
    const QStringList logTimes{"2026-12-13T05:32:51.4Z|", "2026-12-13T05:33:02.0Z|"};
    const QString sdrSharp = "SDRSharp_20161103_123456Z_145800000Hz_AF.txt";
    QTest::newRow("a station log") << QString() << QStringList() << log << logTimes;
    QTest::newRow("plain text has neither") << QString() << QStringList() << f << QStringList{"|"};
    QTest::newRow("offsets of a recording, start unknown")
        << QString() << QStringList() << offsets << QStringList{"|83.4", "|"};
    // 05:32:51 plus 83.4 s is 05:34:14.4. The offset itself stays in its column.
    QTest::newRow("offsets with --start")
        << QString() << QStringList{"--start", "2026-12-13T05:32:51Z"} << offsets
        << QStringList{"2026-12-13T05:34:14.4Z|83.4", "|"};
    // A time written in the log is already absolute, so a given start must not move or replace it.
    QTest::newRow("--start leaves the log's own times")
        << QString() << QStringList{"--start=2020-01-01T00:00:00Z"} << log << logTimes;
    QTest::newRow("start from the file name")
        << sdrSharp << QStringList() << offsets << QStringList{"2016-11-03T12:36:19.4Z|83.4", "|"};
    QTest::newRow("--start over the file name")
        << sdrSharp << QStringList{"--start", "2026-12-13T05:32:51.5Z"} << offsets
        << QStringList{"2026-12-13T05:34:14.9Z|83.4", "|"};
}

void TestDecodeCli::timeColumns()
{
    QFETCH(QString, file);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, text);
    QFETCH(QStringList, times);

    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    QStringList args = options;
    if (!file.isEmpty()) {
        QVERIFY(writeFile(file, text));
        args << file;
    }
    // The text is also given as standard input; when a file is named in the arguments, that file
    // is what is decoded.
    const Run csv = runInProcess(args, text);
    QCOMPARE(csv.status, 0);
    QStringList csvTimes;
    // Skips the header and takes as many rows as there are expected times. Splitting at commas
    // works here because the two columns stand before the raw line.
    for (const QByteArray &row : csv.out.split('\n').mid(1, times.size())) {
        const QList<QByteArray> columns = row.split(',');
        csvTimes << QString::fromUtf8(columns.value(3) + "|" + columns.value(4));
    }
    QCOMPARE(csvTimes, times);

    const Run json = runInProcess(QStringList{"--format", "jsonl"} + args, text);
    QCOMPARE(json.status, 0);
    QStringList jsonTimes;
    for (const QByteArray &line : json.out.split('\n').mid(0, times.size())) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        const QJsonValue offset = object.value("offset");
        // A missing offset is null in JSON and becomes the empty text that CSV shows, so both
        // formats can be compared with the same expectation. An offset of 0 would still be seen as
        // "0".
        jsonTimes << object.value("time").toString() + "|"
                         + (offset.isNull() ? QString() : QString::number(offset.toDouble()));
    }
    QCOMPARE(jsonTimes, times);
}

// Names as SDR programs and ground-station networks write them; the ones
// that hold no time, or only a local one, give none.
void TestDecodeCli::recordingStartFromName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("start"); // empty: none

    QTest::newRow("SDR#") << "SDRSharp_20161103_123456Z_145800000Hz_AF.wav"
                          << "2016-11-03T12:34:56.0Z";
    QTest::newRow("HDSDR") << "HDSDR_20161103_123456Z_145800kHz_AF.wav"
                           << "2016-11-03T12:34:56.0Z";
    QTest::newRow("GQRX, UTC without a Z") << "gqrx_20161103_123456_145800000.wav"
                                           << "2016-11-03T12:34:56.0Z";
    QTest::newRow("SatNOGS") << "satnogs_1234_2016-11-03T12-34-56.ogg"
                             << "2016-11-03T12:34:56.0Z";
    // The result is written in tenths of a second, so .25 is rounded up to .3.
    QTest::newRow("ISO with colons and a fraction") << "pass_2016-11-03T12:34:56.25Z.flac"
                                                    << "2016-11-03T12:34:56.3Z";
    QTest::newRow("ISO basic form") << "rec-20161103T123456Z.wav"
                                    << "2016-11-03T12:34:56.0Z";
    QTest::newRow("in a folder") << "/data/passes/SDRSharp_20161103_123456Z_AF.wav"
                                 << "2016-11-03T12:34:56.0Z";
    QTest::newRow("local time: no Z, not GQRX") << "rec_20161103_123456_145800000.wav"
                                                << "";
    // Without a Z, the time counts as UTC only when the name itself begins with gqrx_.
    QTest::newRow("GQRX's prefix elsewhere") << "my_gqrx_20161103_123456.wav"
                                             << "";
    QTest::newRow("only a date") << "pass_2016-11-03.wav"
                                 << "";
    QTest::newRow("no such month") << "SDRSharp_20161303_123456Z_AF.wav"
                                   << "";
    QTest::newRow("no such hour") << "satnogs_1_2016-11-03T25-34-56.ogg"
                                  << "";
    // The last eight of the nine digits would make a valid date, so the digits around a match have
    // to be looked at too.
    QTest::newRow("nine digits are no date") << "x_120161103_123456Z.wav"
                                             << "";
    QTest::newRow("seven digits of time") << "x_20161103_1234567Z.wav"
                                          << "";
    QTest::newRow("mixed separators") << "x_2016-11-03T12-34:56.wav"
                                      << "";
    QTest::newRow("a frequency alone") << "145800000Hz.wav"
                                       << "";
    // Only the last part of the path is searched; a time in a folder's name says nothing about the
    // file.
    QTest::newRow("only the folder has a time") << "/data/20161103_123456Z/pass.wav"
                                                << "";
    QTest::newRow("no name") << ""
                             << "";
}

void TestDecodeCli::recordingStartFromName()
{
    QFETCH(QString, name);
    QFETCH(QString, start);

    // The qualification is needed: inside the class, the plain name means this test method.
    const std::optional<std::int64_t> found = vostrel::recordingStartFromName(name.toStdString());
    QCOMPARE(found ? QString::fromStdString(isoUtcText(*found)) : QString(), start);
}

void TestDecodeCli::inputByContent_data()
{
    QTest::addColumn<QString>("input"); // "recording" stands for a short one
    QTest::addColumn<bool>("pipe");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out"); // "lines" stands for the recording's frame
    QTest::addColumn<QByteArray>("err");

    const QStringList text{"--format", "text"};
    QTest::newRow("a recording on standard input")
        << "recording" << false << text << 0 << QByteArray("lines") << QByteArray();
    // The kind of input is told from its first bytes. They cannot be read again from a pipe, so
    // they must be kept and passed on to the decoder.
    QTest::newRow("a recording through a pipe")
        << "recording" << true << QStringList{"--format", "text", "-"} << 0 << QByteArray("lines")
        << QByteArray();
    QTest::newRow("text through a pipe, its first bytes kept")
        << "CQ CQ\n"
        << true << text << 0 << QByteArray("CQ CQ\n") << QByteArray();
    QTest::newRow("UTF-16 text (FF FE)")
        << "UTF-16LE" << false << QStringList{} << 1 << QByteArray(kHeader)
        << QByteArray("vostrel-decode: -: UTF-16 text, which vostrel-decode does not read");
    QTest::newRow("UTF-16 text (FE FF) through a pipe")
        << "UTF-16BE" << true << QStringList{} << 1 << QByteArray(kHeader)
        << QByteArray("vostrel-decode: -: UTF-16 text, which vostrel-decode does not read");
    QTest::newRow("an MP3 that cannot be decoded")
        << "ID3" << false << QStringList{} << 1 << QByteArray(kHeader)
        << QByteArray("vostrel-decode: -: not a readable recording: MP3 audio that cannot be "
                      "decoded");
}

void TestDecodeCli::inputByContent()
{
    QFETCH(QString, input);
    QFETCH(bool, pipe);
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    QByteArray bytes;
    const std::string frame = fx::numberedFrame(7);
    // The recording is written to a temporary folder and read into memory at once, because the
    // folder is removed at the end of this block.
    if (input == "recording") {
        QTemporaryDir dir;
        vostrel::cw::CwSignal signal;
        signal.sampleRate = 8000;
        signal.wpm = 30;
        signal.pauseS = 0.5;
        vostrel::cw::CwGenerator generator(signal, {frame});
        std::string error;
        const QString path = dir.filePath("rec.wav");
        QVERIFY2(generator.writeWav(path.toStdString(), error), error.c_str());
        bytes = readFile(path);
    } else if (input == "UTF-16LE" || input == "UTF-16BE") {
        const bool little = input == "UTF-16LE";
        // The byte order mark comes first. After it each ASCII character takes two bytes, with the
        // zero byte second for little-endian and first for big-endian: "C" is 43 00 or 00 43.
        bytes = little ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
        for (const char c : fx::kExampleLine + "\n") {
            bytes += little ? c : '\0';
            bytes += little ? '\0' : c;
        }
    } else {
        bytes = input.toUtf8();
        // The tag at the start marks the input as MP3, but what follows is no audio, so
        // recognising it succeeds and decoding it fails.
        if (input == "ID3")
            bytes += QByteArray(16, '\0') + "not really audio";
    }
    const Run run = pipe ? runThroughPipe(args, bytes) : runInProcess(args, bytes);
    QCOMPARE(run.status, status);
    QVERIFY2(err.isEmpty() ? run.err.isEmpty() : run.err.startsWith(err), run.err.constData());
    QCOMPARE(run.out, out == "lines" ? QByteArray::fromStdString(frame + "\n") : out);
}

// The blanks go between the two parts of each row, so they stand alone, before a frame, inside one
// or after one. In the last row the X far behind the frame still belongs to its line, so the line
// is no frame.
void TestDecodeCli::blanksKeptBounded_data()
{
    QTest::addColumn<QByteArray>("before"); // then 16 MiB of blanks
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("frames");

    const QByteArray f = QByteArray::fromStdString(fx::kExampleLine);
    QTest::newRow("blanks alone") << QByteArray() << QByteArray() << 0;
    QTest::newRow("blanks, then a frame") << QByteArray() << f + "\n" << 1;
    QTest::newRow("blanks within a frame's groups") << f.left(12) << f.mid(12) + "\n" << 1;
    QTest::newRow("after a frame's end, no frame") << f << QByteArray("X\n") << 0;
}

void TestDecodeCli::blanksKeptBounded()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(int, frames);

    // 1 MiB, fed 16 times in the loop below.
    constexpr std::size_t kBlock = 1 << 20;
    const std::string blanks(kBlock, ' ');
    FrameStream stream(LineEnds::Any);
    int found = 0;
    const auto count = [&found](const FrameLine &) { ++found; };
    stream.feed(before.toStdString(), count);
    std::size_t held = 0;
    for (int i = 0; i < 16; ++i) {
        stream.feed(blanks, count);
        // Measured after each feed and kept as the largest value, so a buffer that grows and is
        // emptied later is noticed too.
        held = std::max(held, stream.held());
    }
    stream.feed(after.toStdString(), count);
    stream.finish(count);
    QCOMPARE(found, frames);
    // Two blocks, 2 MiB, are allowed; a stream that kept all the blanks would hold 16 MiB.
    QVERIFY2(held <= 2 * kBlock, QByteArray::number(qulonglong(held)));
}

void TestDecodeCli::outputFile_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("before"); // "0600": out.csv so; "link": out.csv links to target.csv
    QTest::addColumn<QByteArray>("stdoutStart");

    QTest::newRow("- is standard output")
        << QStringList{"--output", "-"} << QString() << QByteArray(kHeader);
    // Writing a new file and putting it in the old one's place would give it default permissions,
    // so the mode has to be carried over on purpose.
    QTest::newRow("a 0600 file keeps its mode")
        << QStringList{"--output", "out.csv"} << "0600" << QByteArray();
    QTest::newRow("a link stays, its target replaced")
        << QStringList{"--output", "out.csv"} << "link" << QByteArray();
    QTest::newRow("of two formats the later wins")
        << QStringList{"--format", "text", "--format", "csv"} << QString() << QByteArray(kHeader);
}

void TestDecodeCli::outputFile()
{
    QFETCH(QStringList, args);
    QFETCH(QString, before);
    QFETCH(QByteArray, stdoutStart);

    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    if (before == "0600") {
        QVERIFY(writeFile("out.csv", "old"));
        // Set explicitly, since a newly created file gets its mode from the umask of the process.
        QCOMPARE(::chmod("out.csv", 0600), 0);
    } else if (before == "link") {
        QVERIFY(writeFile("target.csv", "old"));
        QCOMPARE(::symlink("target.csv", "out.csv"), 0);
    }
    const Run run = runInProcess(args, QByteArray::fromStdString(fx::kExampleLine));
    QCOMPARE(run.status, 0);
    QVERIFY(run.out.startsWith(stdoutStart));
    // "-" must mean standard output and not create a file with that name.
    QVERIFY(!QFile::exists("-"));
    struct stat st
    {
    };
    if (before == "0600") {
        // lstat looks at out.csv itself and does not follow a link. The mask then removes the file
        // type and leaves the permission bits to compare.
        QCOMPARE(::lstat("out.csv", &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QVERIFY(readFile("out.csv").startsWith(kHeader));
    } else if (before == "link") {
        QCOMPARE(::lstat("out.csv", &st), 0);
        // Replacing out.csv itself would have turned the link into a regular file and left
        // target.csv with its old content; the next check covers that second half.
        QVERIFY(S_ISLNK(st.st_mode));
        QVERIFY(readFile("target.csv").startsWith(kHeader));
    }
}

// Creates a main() with a QCoreApplication and no window system, so the tests run without a
// display. The .moc file is included below because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestDecodeCli)
#include "tst_decodecli.moc"
