// What became of each pasted line: frame numbers, near misses and their notes;
// the statistics of a charted channel.

#include "channelstats.h"
#include "framefixtures.h"
#include "framelayout.h"
#include "framestore.h"
#include "linecheck.h"

#include <QTest>

using namespace vostrel;
namespace fx = vostrel::fixtures;

// Lets LineMark be stored in a test data column. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(vostrel::LineMark)

namespace {

// Exactly 60 characters long; the rows below cut, extend or alter it one step at a time.
const std::string kGood = fx::kExampleNormalised;

// kGood with the character at 1-based pos replaced.
std::string with(int pos, const std::string &c, std::string line = kGood)
{
    return line.replace(static_cast<size_t>(pos - 1), 1, c);
}

// Keeps the raw bytes, including those that are not valid UTF-8, which a QString column could not
// carry unchanged.
QByteArray bytes(const std::string &s)
{
    return QByteArray::fromStdString(s);
}

// Writes the marks as numbers, so the expected strings depend on the order of the enumerators: 0
// is None, 1 Frame, 2 BadField and 3 WrongLength.
QString describe(const std::vector<LineCheck> &checks)
{
    QStringList out;
    for (const LineCheck &c : checks)
        out << QStringLiteral("%1:%2").arg(c.frame).arg(static_cast<int>(c.mark));
    return out.join(QLatin1Char(' '));
}

} // namespace

class TestLineCheck : public QObject
{
    Q_OBJECT

private slots:
    void singleLine_data();
    void singleLine();
    void wholeText_data();
    void wholeText();
    void framesBeyondTheStoreAreNumbered();
    void everyPlaceTakesWhatTheLayoutSays();
    void stats_data();
    void stats();
};

void TestLineCheck::singleLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<LineMark>("mark");
    QTest::addColumn<QString>("note");

    const QString none;
    // Good frames and lines that must not be flagged.
    QTest::newRow("good frame") << bytes(kGood) << LineMark::Frame << none;
    QTest::newRow("good frame, lower case with blanks")
        << bytes(fx::kExampleLine) << LineMark::Frame << none;
    // The first 48 characters are kept and the other 12 replaced, which still makes 60.
    QTest::newRow("tail after the fields is not checked")
        << bytes(kGood.substr(0, 48) + "XXXXXXXXXXXX") << LineMark::Frame << none;
    QTest::newRow("empty line") << QByteArray() << LineMark::None << none;
    QTest::newRow("blanks only") << QByteArray("     ") << LineMark::None << none;
    QTest::newRow("noise") << QByteArray("VVV DE CAS2T = TLM = 12 K") << LineMark::None << none;
    QTest::newRow("header") << QByteArray("CAS-2T telemetry 2016-11-15 pass 3") << LineMark::None
                            << none;
    QTest::newRow("call sign alone") << QByteArray("CAS2T") << LineMark::None << none;
    QTest::newRow("60 characters of noise") << QByteArray(60, 'E') << LineMark::None << none;
    // Places 1, 2 and 9 differ. Two wrong marker letters still count as a near miss, three do not.
    QTest::newRow("three marker differences")
        << bytes(with(1, "K", with(2, "X", with(9, "7")))) << LineMark::None << none;
    // One wrong marker letter is forgiven only at full length; here 59 characters are left.
    QTest::newRow("marker difference and a missing character")
        << bytes(with(9, "7").substr(0, 59)) << LineMark::None << none;
    // A station log's time lines: neither a frame nor near one, whatever their length.
    QTest::newRow("time line") << QByteArray(
        "# 2026-12-13T05:32:51.4Z sound card 812 Hz 22 wpm 14 dB")
                               << LineMark::None << none;
    QTest::newRow("time line of 60 characters")
        << QByteArray("# 2026-12-13T05:32:51.4Z sound card 812 Hz 22 wpm 14 dB xxxx")
        << LineMark::None << none;
    QTest::newRow("time line cut short")
        << QByteArray("# 2026-12-13T05:3") << LineMark::None << none;

    // Almost frames.
    QTest::newRow("59 characters") << bytes(kGood.substr(0, 59)) << LineMark::WrongLength
                                   << QStringLiteral("59 characters; a frame has 60");
    QTest::newRow("61 characters") << bytes(kGood + "E") << LineMark::WrongLength
                                   << QStringLiteral("61 characters; a frame has 60");
    // With the full marker present, even a very short line is a near miss. The blank is dropped
    // before counting, so ten typed characters count as 9.
    QTest::newRow("marker alone") << QByteArray("cas2t ftft") << LineMark::WrongLength
                                  << QStringLiteral("9 characters; a frame has 60");
    // 61 bytes but 60 characters, as the last one takes two bytes. It stands in the unchecked
    // tail, so the frame is good.
    QTest::newRow("non-ASCII character counts once")
        << bytes(kGood.substr(0, 59) + "\xC3\x89") << LineMark::Frame << none;
    QTest::newRow("one marker letter misheard")
        << bytes(with(9, "7")) << LineMark::WrongMarker
        << QStringLiteral("begins CAS2TFTF7, not CAS2TFTFT");
    // Places 5 and 9 differ. The note shows the marker in upper case whatever was typed.
    QTest::newRow("two marker letters misheard, lower case")
        << bytes("cas2e" + with(9, "7").substr(5)) << LineMark::WrongMarker
        << QStringLiteral("begins CAS2EFTF7, not CAS2TFTFT");
    QTest::newRow("non-ASCII marker letter")
        << bytes(with(5, "\xC3\x89")) << LineMark::WrongMarker
        << QStringLiteral("begins CAS2\u00C9FTFT, not CAS2TFTFT");
    // The added byte makes 61 bytes, yet the length is not complained about: a stray continuation
    // byte does not count as a character of its own. The note shows it as U+FFFD.
    QTest::newRow("marker letter with a stray continuation byte")
        << bytes("CA\x8BS" + kGood.substr(3)) << LineMark::WrongMarker
        << QStringLiteral("begins CA\uFFFDS2TFTFT, not CAS2TFTFT");
    QTest::newRow("X in a field") << bytes(with(15, "X")) << LineMark::BadField
                                  << QStringLiteral("Bus Voltage: D1X \u2014 X is no digit");
    QTest::newRow("question mark in a temperature")
        << bytes(with(36, "?")) << LineMark::BadField
        << QStringLiteral("OBC Temperature: U? \u2014 ? is no digit");
    QTest::newRow("sign is no digit") << bytes(with(34, "X")) << LineMark::BadField
                                      << QStringLiteral("OBC Temperature sign: X is no digit");
    // T is refused at place 37, a sign, so the line is a faulty field and not a negative reading.
    QTest::newRow("cut letter as sign does not negate")
        << bytes(with(37, "T")) << LineMark::BadField
        << QStringLiteral("Antenna Temperature sign: T is no digit");
    QTest::newRow("non-ASCII in a field")
        << bytes(with(10, "\xC3\x89")) << LineMark::BadField
        << QStringLiteral("PA RF Output Power: \u00C94T \u2014 \u00C9 is no digit");
    // Places 31 and 32 are both wrong but lie in one field, so only the first is named. The notes
    // follow the order of the fields, one to a line.
    QTest::newRow("two faulty fields, one note each")
        << bytes(with(31, "?", with(32, "X", with(15, "X")))) << LineMark::BadField
        << QStringLiteral("Bus Voltage: D1X \u2014 X is no digit\n"
                          "Bus Current: ?XE \u2014 ? is no digit");
}

void TestLineCheck::singleLine()
{
    QFETCH(QByteArray, line);
    QFETCH(LineMark, mark);
    QFETCH(QString, note);

    // Built from pointer and size, so the length does not depend on a terminating zero.
    const std::string_view view(line.constData(), static_cast<size_t>(line.size()));
    QCOMPARE(checkLine(view), mark);
    QCOMPARE(QString::fromStdString(lineNote(view)), note);
    // A frame number goes exactly to the lines the paste processing takes as frames.
    QCOMPARE(mark == LineMark::Frame || mark == LineMark::BadField, isFrameLine(view));
}

void TestLineCheck::wholeText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("checks"); // frame:mark per line

    const QByteArray good = bytes(kGood);
    const QByteArray bad = bytes(with(15, "X"));
    const QByteArray short59 = bytes(kGood.substr(0, 59));
    QTest::newRow("empty text has no lines") << QByteArray() << QString();
    QTest::newRow("one frame") << good << "1:1";
    // CR LF separates lines instead of ending them, so one alone leaves an empty line on either
    // side.
    QTest::newRow("a line end alone") << QByteArray("\r\n") << "0:0 0:0";
    // The numbers go 1, then 0 for the noise and the 59-character line, then 2; the closing line
    // end adds an empty line, 0:0.
    QTest::newRow("frames counted across noise and near misses")
        << good + "\r\nnoise\r\n" + short59 + "\r\n" + good + "\r\n"
        << "1:1 0:0 0:3 2:1 0:0";
    QTest::newRow("a frame with a faulty field keeps its number")
        << good + "\r\n" + bad + "\r\n" + good << "1:1 2:2 3:1";
    // Without a split this is one line of more than 60 characters with a good marker, hence
    // WrongLength and no frame number.
    QTest::newRow("a lone LF stays inside the line") << good + "\n" + good << "0:3";
    QTest::newRow("a lone CR stays inside the line") << good + "\r" + good << "0:3";
    // Only the second CR belongs to the line end. The first stays with the line, which becomes 61
    // characters long and gets no number, so the next frame is number 1.
    QTest::newRow("CR CR LF") << good + "\r\r\n" + good << "0:3 1:1";
    QTest::newRow("a station log's time lines are unmarked")
        << "# 2026-12-13T05:32:51.4Z fldigi\r\n" + good + "\r\n# 2026-12-13T05:33:02.0Z fldigi\r\n"
               + bad
        << "0:0 1:1 0:0 2:2";
}

void TestLineCheck::wholeText()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, checks);

    const std::string_view view(text.constData(), static_cast<size_t>(text.size()));
    QCOMPARE(describe(checkLines(view)), checks);

    // The paste processing gives the same checks from its own cut of the text.
    FrameStore store;
    std::vector<LineCheck> once{LineCheck{7, LineMark::Frame}}; // replaced, not added to
    // Must agree with checkLines() on the same text, or the marks and the stored frames would tell
    // different stories.
    store.ProcessPaste(view, once);
    QCOMPARE(describe(once), checks);
}

void TestLineCheck::framesBeyondTheStoreAreNumbered()
{
    std::string text;
    for (int i = 1; i <= 1002; ++i)
        text += fx::numberedFrame(i) + "\r\nVVV\r\n";
    const std::vector<LineCheck> checks = checkLines(text);
    // Each round adds two lines, 2004 in all, and the last line end leaves an empty one: 2005.
    QCOMPARE(checks.size(), size_t{2005});
    // Frame n stands at index 2 * (n - 1), so frame 1000 is at 1998 and frame 1002 at 2002. The
    // VVV line right after it has no number.
    QCOMPARE(checks[1998].frame, 1000);
    QCOMPARE(checks[2002].frame, 1002);
    QCOMPARE(checks[2003].frame, 0);
    FrameStore store;
    QCOMPARE(store.ProcessPaste(text).frameLines, 1002);
}

// The checks and the layout agree at every place, and whatever the beacon
// keys (as the Morse decoder and the test signals take it) makes a good frame.
void TestLineCheck::everyPlaceTakesWhatTheLayoutSays()
{
    // A blank is left out on purpose of the check: blanks are dropped before counting, so one
    // would shorten the line to 59 characters at any place.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,?/=+-*&\t";
    for (int place = 1; place <= kFrameLength; ++place) {
        // An empty list means that any character will do at this place, not that none will.
        const std::string_view allowed = frameCharacters(place);
        for (const char c : keyedCharacters(place))
            QVERIFY2(allowed.empty() || allowed.find(c) != std::string_view::npos,
                     qPrintable(QStringLiteral("place %1 keys %2").arg(place).arg(c)));
        for (const char c : alphabet) {
            const bool holds = allowed.empty() || allowed.find(c) != std::string_view::npos;
            // Compares both ways: an allowed character must leave the frame good, and one that is
            // not allowed must spoil it.
            QVERIFY2((checkLine(with(place, std::string(1, c))) == LineMark::Frame) == holds,
                     qPrintable(QStringLiteral("%1 at place %2").arg(c).arg(place)));
        }
    }
}

void TestLineCheck::stats_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("text");

    // Raw 500, 512 and 700 are hundredths, so the mean is 1712 / 3 / 100 = 5.7067. The separator
    // replaces only the decimal point, and whole values print without decimals.
    QTest::newRow("bus voltage, hundredths") << 2 << ","
                                             << "min 5 V   max 7 V   mean 5,7067 V";
    // (-20 + 5 + 13) / 3 is -2 / 3, shown as -0,67.
    QTest::newRow("negative temperatures") << 9 << ","
                                           << "min -20 C   max 13 C   mean -0,67 C";
    // Raw 7, 8 and 9 count half milliamperes: 3.5, 4 and 4.5, with a mean of 4.
    QTest::newRow("half steps, whole mean") << 6 << "."
                                            << "min 3.5 mA   max 4.5 mA   mean 4 mA";
    // An empty unit leaves no blank behind the number.
    QTest::newRow("no unit") << 0 << "."
                             << "min 0   max 0   mean 0";
}

void TestLineCheck::stats()
{
    QFETCH(int, channel);
    QFETCH(QString, separator);
    QFETCH(QString, text);

    FrameStore store;
    // With no frames stored there is no minimum or mean to give, so the text is empty instead of
    // showing zeros.
    QCOMPARE(channelStatsText(channelStats(store, channel), "V", "."), std::string());
    std::string paste;
    const int bus[] = {500, 512, 700};
    const int current[] = {7, 8, 9};
    const int temperature[] = {-20, 5, 13};
    // The position in the list is the channel number: bus voltage at 2, current at 6, temperature
    // at 9. Channel 0 is zero in every frame.
    for (int i = 0; i < 3; ++i)
        paste
            += fx::frameLine({0, 1, bus[i], 3, 4, 5, current[i], 7, 8, temperature[i], 1, 2, 3, 4})
               + "\r\n";
    // An earlier, longer paste leaves records above the count: they do not count.
    std::string longer = paste + paste;
    // Six frames first, then three, so the second paste is the shorter one.
    store.ProcessPaste(longer);
    store.ProcessPaste(paste);
    const ChannelStats stats = channelStats(store, channel);
    // The leftovers repeat the same values and would not change minimum, maximum or mean; only
    // this count gives them away.
    QCOMPARE(stats.frames, 3);
    const std::string_view unit = kChannels[static_cast<size_t>(channel)].unit;
    QCOMPARE(QString::fromStdString(channelStatsText(stats, unit, separator.toStdString())), text);
}

// These tests need no event loop or window, so no application object is created.
QTEST_APPLESS_MAIN(TestLineCheck)
#include "tst_linecheck.moc"
