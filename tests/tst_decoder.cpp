// Frame format, cut numbers, paste processing, the frame store and value texts.

#include "channels.h"
#include "cutnumber.h"
#include "framefixtures.h"
#include "framestore.h"
#include "framestream.h"
#include "linetime.h"
#include "valuetext.h"

#include <QTest>

#include <memory>

using namespace vostrel;
namespace fx = vostrel::fixtures;

// Checks how pasted text turns into channel values, from the single field up to the whole log.
// Cut-number rows test the field decoder alone; the frame tests push whole lines through
// FrameStore::ProcessPaste and read back the count, the raw line, the values and the times. Many
// frame rows start from one normalised 60-character example and change a few characters, so a
// wrong value points at the changed field. Value texts and ISO times are tested as plain
// conversions. The class has no data members and each test that needs a store builds its own, so
// no slot relies on another having run.
class TestDecoder : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its _data slot by name and runs the test once per row, so the two
    // must be renamed together. A _data slot is not run as a test itself.
    void cutNumber_data();
    void cutNumber();
    void workedExample_data();
    void workedExample();
    void frameRecognition_data();
    void frameRecognition();
    void framesWithOddFields_data();
    void framesWithOddFields();
    void signCharacter_data();
    void signCharacter();
    void lineCutting_data();
    void lineCutting();
    void rawKeepsBlanksUpperCased();
    void storeLimits();
    void fewerFramesLeaveUpperRecords();
    void valueText_data();
    void valueText();
    void isoTime_data();
    void isoTime();
    void timeLines_data();
    void timeLines();
};

void TestDecoder::cutNumber_data()
{
    // Column names must match the QFETCH variable names in the test slot, and each value streamed
    // into a row must have exactly the column's type; an int streamed into a double column, for
    // instance, aborts the run.
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<int>("number");
    QTest::addColumn<QByteArray>("translated");

    // The number is read as decimal in spite of its leading zero: T becomes 0, the text becomes
    // 040 and the result is 40, not octal 32.
    QTest::newRow("leading zero is a digit") << QByteArray("T4T") << 40 << QByteArray("040");
    QTest::newRow("plain digits") << QByteArray("46") << 46 << QByteArray("46");
    QTest::newRow("digit and cut letter") << QByteArray("6N") << 69 << QByteArray("69");
    // Covers the eight letters that stand for digits: T, A, U, V, E, B, D and N give 0, 1, 2, 3,
    // 5, 7, 8 and 9. The translated text keeps the leading zero that the number loses.
    QTest::newRow("all cut letters") << QByteArray("TAUVEBDN") << 1235789 << QByteArray("01235789");
    // Exact halves go to the even neighbour, so 1.5 and 2.5 both give 2, and .5 gives 0. Rounding
    // halves up would pass this row but turn 2.5 into 3; 2.51 lies past the half and does go up.
    QTest::newRow("1.5 rounds to even 2") << QByteArray("1.5") << 2 << QByteArray("1.5");
    QTest::newRow("2.5 rounds to even 2") << QByteArray("2.5") << 2 << QByteArray("2.5");
    QTest::newRow(".5 rounds to even 0") << QByteArray(".5") << 0 << QByteArray(".5");
    QTest::newRow("9.5 rounds to even 10") << QByteArray("9.5") << 10 << QByteArray("9.5");
    QTest::newRow("2.51 rounds up") << QByteArray("2.51") << 3 << QByteArray("2.51");
    QTest::newRow("-2.5 rounds to even") << QByteArray("-2.5") << -2 << QByteArray("-2.5");
    QTest::newRow("minus sign") << QByteArray("-12") << -12 << QByteArray("-12");
    QTest::newRow("plus sign") << QByteArray("+12") << 12 << QByteArray("+12");
    // From here on, the number ends at the first character that cannot belong to it, and what was
    // read before that counts: 1?2 gives 1, while ?12 gives 0 because nothing was read yet. The
    // text itself stays as it was.
    QTest::newRow("question mark first") << QByteArray("?12") << 0 << QByteArray("?12");
    QTest::newRow("question mark inside") << QByteArray("1?2") << 1 << QByteArray("1?2");
    QTest::newRow("X is no cut number") << QByteArray("1X3") << 1 << QByteArray("1X3");
    QTest::newRow("no number at all") << QByteArray("XYZ") << 0 << QByteArray("XYZ");
    QTest::newRow("comma ends the number") << QByteArray("1,5") << 1 << QByteArray("1,5");
    // A tab or line feed is passed over, so the digits on both sides join to 12, whereas a
    // carriage return ends the number. The skipped character still stays in the text.
    QTest::newRow("tab is skipped") << QByteArray("1\t2") << 12 << QByteArray("1\t2");
    QTest::newRow("line feed is skipped") << QByteArray("\n-4") << -4 << QByteArray("\n-4");
    QTest::newRow("carriage return ends") << QByteArray("1\r2") << 1 << QByteArray("1\r2");
    // Reads 1.2 and stops at the second point; 1.2 then rounds to 1.
    QTest::newRow("second point ends") << QByteArray("1.2.9") << 1 << QByteArray("1.2.9");
    QTest::newRow("sign alone") << QByteArray("-") << 0 << QByteArray("-");
    QTest::newRow("two signs") << QByteArray("+-5") << 0 << QByteArray("+-5");
    QTest::newRow("ampersand hex is not read") << QByteArray("&HC") << 0 << QByteArray("&HC");
    QTest::newRow("ampersand octal is not read") << QByteArray("&O7") << 0 << QByteArray("&O7");
    // The lower-case a is no digit here, so reading ends before the 1 and gives 0. The decoder
    // does not upper-case its input; a caller with lower-case text has to do that first.
    QTest::newRow("lower case is not translated") << QByteArray("a1") << 0 << QByteArray("a1");
    QTest::newRow("empty") << QByteArray("") << 0 << QByteArray("");
    QTest::newRow("saturates above 32 bits")
        << QByteArray("99999999999") << 2147483647 << QByteArray("99999999999");
    // Written as a subtraction because 2147483648 does not fit an int: the plain literal with a
    // minus sign would have a wider type and no longer match the int column.
    QTest::newRow("saturates below 32 bits")
        << QByteArray("-99999999999") << (-2147483647 - 1) << QByteArray("-99999999999");
}

void TestDecoder::cutNumber()
{
    QFETCH(QByteArray, field);
    QFETCH(int, number);
    QFETCH(QByteArray, translated);

    // Must be a modifiable copy, since DecodeCutNumber replaces the cut letters in its argument as
    // well as returning the number. The second comparison checks that side effect.
    std::string text = field.toStdString();
    QCOMPARE(DecodeCutNumber(text), number);
    QCOMPARE(QByteArray::fromStdString(text), translated);
}

void TestDecoder::workedExample_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<double>("value");

    // Indexed by channel number, so the order matters and there must be a value for each of the
    // kChannelCount channels. A new channel needs its expected value here too.
    const double expected[] = {0, 140, 8.12, 8.05, 5, 5.12, 53.5, 130, 172.5, 23, -15, 18, -6, 37};
    for (int k = 0; k < kChannelCount; ++k)
        QTest::addRow("%d %s", k, kChannels[k].name.data()) << k << expected[k];
}

void TestDecoder::workedExample()
{
    QFETCH(int, channel);
    QFETCH(double, value);

    FrameStore store;
    // The example line contains blanks, so this also covers their removal before the fields are
    // cut out by position.
    QCOMPARE(store.ProcessPaste(fx::kExampleLine).frameLines, 1);
    QCOMPARE(store.FrameCount(), 1);
    // Exact: the store divides in floating point just as the expected literal is written.
    QCOMPARE(store.Frames(1).Value[channel], value);
}

void TestDecoder::frameRecognition_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("frame");

    const QByteArray good = QByteArray::fromStdString(fx::kExampleNormalised);
    QTest::newRow("normalised example") << good << true;
    QTest::newRow("lower case") << good.toLower() << true;
    // The marker is the first nine characters, CAS2TFTFT. Blanks are dropped before it is compared
    // and before the length is taken, so they may stand anywhere, even inside it.
    QTest::newRow("blanks inside the marker") << QByteArray("C A S 2T FTFT") + good.mid(9) << true;
    QTest::newRow("blanks everywhere") << QByteArray::fromStdString(fx::kExampleLine) << true;
    QTest::newRow("59 characters") << good.left(59) << false;
    QTest::newRow("61 characters") << good + "X" << false;
    QTest::newRow("trailing tab") << good + "\t" << false;
    QTest::newRow("leading tab") << "\t" + good << false;
    QTest::newRow("trailing blanks") << good + "   " << true;
    QTest::newRow("wrong marker") << QByteArray("CAS2TFTFX") + good.mid(9) << false;
    // Length is counted in characters, not bytes: the non-breaking space takes two bytes in UTF-8
    // but fills one place, so the line has 61 bytes and still 60 characters. It is not dropped as
    // a blank either, as the next row shows.
    QTest::newRow("non-breaking space counts")
        << good.left(20) + "\xc2\xa0" + good.mid(21) << true; // replaces one character: still 60
    QTest::newRow("non-breaking space added") << good + "\xc2\xa0" << false;
    QTest::newRow("umlaut in the tail counts once") << good.left(59) + "\xc3\xa4" << true;
    QTest::newRow("umlaut in the marker") << QByteArray("\xc3\x84") + good.mid(1) << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestDecoder::frameRecognition()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, frame);

    FrameStore store;
    store.ProcessPaste(line.toStdString());
    QCOMPARE(store.FrameCount(), frame ? 1 : 0);
    // The store and the free function must agree on what a frame is; checking both with the same
    // row catches one changing without the other.
    QCOMPARE(isFrameLine(line.toStdString()), frame);
}

void TestDecoder::framesWithOddFields_data()
{
    QTest::addColumn<int>("position"); // 1-based, in the normalised example line
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<int>("channel");
    QTest::addColumn<double>("value");

    // The sign belongs to the number and the channel's divisor is applied afterwards: -12 divided
    // by 100 gives -0.12.
    QTest::newRow("minus in channel 2") << 13 << QByteArray("-12") << 2 << -0.12;
    QTest::newRow("plus in channel 1") << 10 << QByteArray("+12") << 1 << 12.0;
    // Rounding comes before scaling: 2.5 becomes 2 and is then halved to 1.0. Halving first would
    // give 1.25. In the next row 9.5 becomes 10 and then 5.0.
    QTest::newRow("point in channel 6") << 25 << QByteArray("2.5") << 6 << 1.0;
    QTest::newRow("point in channel 8") << 31 << QByteArray("9.5") << 8 << 5.0;
    QTest::newRow("question mark in channel 3") << 16 << QByteArray("1?2") << 3 << 0.01;
    QTest::newRow("tab in channel 7") << 28 << QByteArray("1\t2") << 7 << 6.0;
    // The literal is split because a hex escape takes in all hex digits that follow: in one piece,
    // the final 0 would become part of the escape. The number ends at the umlaut, so 5 divided by
    // 100 gives 0.05.
    QTest::newRow("umlaut in channel 4") << 19
                                         << QByteArray("5\xc3\xa4"
                                                       "0")
                                         << 4 << 0.05;
    // The sign character at position 37 is 0 and negates whatever the field holds, so -5 comes out
    // as 5.
    QTest::newRow("minus in a temperature, sign 0") << 38 << QByteArray("-5") << 10 << 5.0;
    // Fills positions 49 to 60 with twelve characters, among them a tab and a non-breaking space.
    // A channel value from further left must not change.
    QTest::newRow("tail changes nothing") << 49 << QByteArray("?\t\xc2\xa0ZZZZZZZZZ") << 8 << 172.5;
}

void TestDecoder::framesWithOddFields()
{
    QFETCH(int, position);
    QFETCH(QByteArray, replacement);
    QFETCH(int, channel);
    QFETCH(double, value);

    // Replace as many characters as the replacement holds, so the line stays 60 long.
    QByteArray line = QByteArray::fromStdString(fx::kExampleNormalised);
    // Counted in characters, since a two-byte umlaut has to push out one character of the example,
    // not two. The example is plain ASCII, so there a character position is also a byte position.
    const int characters = QString::fromUtf8(replacement).size();
    line.replace(position - 1, characters, replacement);
    FrameStore store;
    store.ProcessPaste(line.toStdString());
    QCOMPARE(store.FrameCount(), 1);
    // For doubles QCOMPARE allows a tiny relative difference, so this checks the scaled value
    // without demanding equal bits.
    QCOMPARE(store.Frames(1).Value[channel], value);
    QCOMPARE(store.Frames(1).Value[13], 37.0); // later fields stay in place
}

void TestDecoder::signCharacter_data()
{
    QTest::addColumn<QByteArray>("sign");
    QTest::addColumn<double>("value");

    // Of the characters tried here only the digit 0 negates. A cut T means 0 inside a number field
    // but not in the sign place, so it leaves the value positive.
    QTest::newRow("digit 0 negates") << QByteArray("0") << -15.0;
    QTest::newRow("digit 1 keeps") << QByteArray("1") << 15.0;
    QTest::newRow("digit 9 keeps") << QByteArray("9") << 15.0;
    QTest::newRow("cut letter T is not translated") << QByteArray("T") << 15.0;
    QTest::newRow("tab keeps") << QByteArray("\t") << 15.0;
    QTest::newRow("punctuation keeps") << QByteArray("?") << 15.0;
    QTest::newRow("non-ASCII keeps") << QByteArray("\xc2\xb0") << 15.0;
}

void TestDecoder::signCharacter()
{
    QFETCH(QByteArray, sign);
    QFETCH(double, value);

    // Channel 10: sign at position 37, field "AE" (15) at 38.
    QByteArray line = QByteArray::fromStdString(fx::kExampleNormalised);
    // Index 36 is position 37, counted from one. The degree sign puts two bytes here, which moves
    // the later fields by a byte but not by a character; channel 11 below shows that fields are
    // cut by character.
    line.replace(36, 1, sign);
    FrameStore store;
    store.ProcessPaste(line.toStdString());
    QCOMPARE(store.FrameCount(), 1);
    QCOMPARE(store.Frames(1).Value[10], value);
    QCOMPARE(store.Frames(1).Value[11], 18.0); // later fields are not shifted
}

void TestDecoder::lineCutting_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("frames");

    const QByteArray f = QByteArray::fromStdString(fx::kExampleNormalised);
    QTest::newRow("empty text") << QByteArray() << 0;
    QTest::newRow("only line ends") << QByteArray("\r\n\r\n") << 0;
    QTest::newRow("one frame, no line end") << f << 1;
    QTest::newRow("trailing CR LF") << f + "\r\n" << 1;
    QTest::newRow("two frames by CR LF") << f + "\r\n" + f << 2;
    // In a paste only CR LF together ends a line. With a lone LF the two frames remain one line of
    // 121 characters, which is no frame, so neither is found.
    QTest::newRow("lone LF does not cut") << f + "\n" + f << 0;
    QTest::newRow("lone CR does not cut") << f + "\r" + f << 0;
    QTest::newRow("LF CR does not cut") << f + "\n\r" + f << 0;
    // The cut falls at the second CR and the LF. The first CR stays on the first line, making it
    // 61 characters long, so only the second frame counts.
    QTest::newRow("CR CR LF leaves a CR in the line") << f + "\r\r\n" + f << 1;
    QTest::newRow("mixed with noise and empty lines")
        << "header\r\n\r\n" + f + "\r\nZOV2I DE QX9QX\r\n" + f + "\r\n\r\n" + f + "\r\n"
        << 3;
}

void TestDecoder::lineCutting()
{
    QFETCH(QByteArray, text);
    QFETCH(int, frames);

    FrameStore store;
    QCOMPARE(store.ProcessPaste(text.toStdString()).frameLines, frames);
    QCOMPARE(store.FrameCount(), frames);
}

void TestDecoder::rawKeepsBlanksUpperCased()
{
    FrameStore store;
    // Raw is the line as pasted, blanks included, changed only to upper case; the blank-free form
    // used for decoding is not what gets stored. The noise line before it takes up no record.
    store.ProcessPaste("noise\r\n" + fx::kExampleLine + "\r\n");
    QCOMPARE(QString::fromStdString(store.Frames(1).Raw),
             QString::fromStdString(fx::kExampleLine).toUpper());
}

void TestDecoder::storeLimits()
{
    auto store = std::make_unique<FrameStore>();
    std::string text;
    for (int i = 1; i <= 1001; ++i)
        text += fx::numberedFrame(i) + "\r\n";

    // Cuts off the last frame and its two line-end characters, leaving exactly 1000 complete
    // lines.
    const auto thousand = text.substr(0, text.size() - fx::numberedFrame(1001).size() - 2);
    QCOMPARE(store->ProcessPaste(thousand).frameLines, 1000);
    QCOMPARE(store->FrameCount(), 1000);
    QCOMPARE(store->Frames(1000).Raw, fx::numberedFrame(1000));

    // The 1001st frame line is counted but not stored.
    QCOMPARE(store->ProcessPaste(text).frameLines, 1001);
    QCOMPARE(store->FrameCount(), 1000);
    QCOMPARE(store->Frames(1000).Raw, fx::numberedFrame(1000));
    // The first record is checked as well, to show that the surplus frame does not wrap round and
    // overwrite it.
    QCOMPARE(store->Frames(1).Raw, fx::numberedFrame(1));
}

void TestDecoder::fewerFramesLeaveUpperRecords()
{
    FrameStore store;
    std::string ten;
    for (int i = 1; i <= 10; ++i)
        ten += fx::numberedFrame(i) + "\r\n";
    store.ProcessPaste(ten);
    // A copy, not a reference: the next paste writes to the same store, and the comparison needs
    // the record as it was before.
    const FrameRecord seventh = store.Frames(7);

    // A paste fills records from 1 upwards and sets the count, but does not clear those above it.
    // After two frames, record 7 still holds the old paste, so FrameCount tells which records are
    // current.
    store.ProcessPaste(fx::numberedFrame(100) + "\r\n" + fx::numberedFrame(200));
    QCOMPARE(store.FrameCount(), 2);
    QCOMPARE(store.Frames(1).Raw, fx::numberedFrame(100));
    QCOMPARE(store.Frames(7).Raw, seventh.Raw);
    QVERIFY(store.Frames(7).Value == seventh.Value);

    // Even a paste without frames resets only the count; record 1 keeps the frame of the paste
    // before.
    store.ProcessPaste("no frames");
    QCOMPARE(store.FrameCount(), 0);
    QCOMPARE(store.Frames(1).Raw, fx::numberedFrame(100));
}

void TestDecoder::valueText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("text");

    // 7.85 has no exact binary form, so the text must come from rounding to a limited number of
    // digits and not from the stored value's full expansion.
    QTest::newRow("7.85") << 7.85 << "."
                          << "7.85";
    QTest::newRow("7,85") << 7.85 << ","
                          << "7,85";
    QTest::newRow("0.5 keeps its zero") << 0.5 << "."
                                        << "0.5";
    QTest::newRow("whole number") << 12.0 << "."
                                  << "12";
    QTest::newRow("5 has no fraction") << 5.0 << "."
                                       << "5";
    QTest::newRow("half") << 12.5 << "."
                          << "12.5";
    QTest::newRow("bus current") << 172.5 << "."
                                 << "172.5";
    QTest::newRow("negative") << -15.0 << "."
                              << "-15";
    QTest::newRow("negative hundredths") << -0.12 << "."
                                         << "-0.12";
    QTest::newRow("negative hundredths, comma") << -0.12 << ","
                                                << "-0,12";
    // Negative zero must lose its sign. It can arise when a sign character negates a field of 0.
    QTest::newRow("negative zero") << -0.0 << "."
                                   << "0";
    QTest::newRow("zero") << 0.0 << ","
                          << "0";
    // At most 15 significant digits are written, with the last one rounded: one third ends in 3,
    // two thirds in 7. Trailing zeros are dropped, which is why 12.0 gives 12.
    QTest::newRow("one third") << 1.0 / 3.0 << "."
                               << "0.333333333333333";
    QTest::newRow("two thirds rounds") << 2.0 / 3.0 << "."
                                       << "0.666666666666667";
    QTest::newRow("8.12 from 812/100") << 812.0 / 100.0 << "."
                                       << "8.12";
    QTest::newRow("0.07 from 7/100") << 7.0 / 100.0 << "."
                                     << "0.07";
    // Very large and very small values are written out in full, never with an exponent.
    QTest::newRow("no exponent when large") << 1e17 << "."
                                            << "100000000000000000";
    QTest::newRow("no exponent when small") << 1.5e-7 << "."
                                            << "0.00000015";
    // The separator is a string and not a single char, since this one takes two bytes in UTF-8.
    QTest::newRow("multi-byte separator")
        << 2.5 << QString(QChar(0x066B)) << QString("2") + QChar(0x066B) + "5";
}

void TestDecoder::valueText()
{
    QFETCH(double, value);
    QFETCH(QString, separator);
    QFETCH(QString, text);

    // The namespace is needed: inside the class, plain valueText finds the test slot of the same
    // name, which takes no arguments.
    QCOMPARE(QString::fromStdString(vostrel::valueText(value, separator.toStdString())), text);
}

void TestDecoder::isoTime_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("ms"); // -1: no time
    QTest::addColumn<QByteArray>("written");

    // Stands for a text that is refused. The epoch row yields 0, a valid time, so 0 could not
    // serve as the mark.
    const qint64 none = -1;
    QTest::newRow("tenths") << QByteArray("2026-12-13T05:32:51.4Z") << qint64(1797139971400)
                            << QByteArray("2026-12-13T05:32:51.4Z");
    QTest::newRow("whole seconds") << QByteArray("2026-12-13T05:32:51Z") << qint64(1797139971000)
                                   << QByteArray("2026-12-13T05:32:51.0Z");
    // Parsing keeps the full milliseconds and only writing rounds to tenths. Here 59.96 s becomes
    // 60.0 s, which has to carry through minute, hour and day into 4 November.
    QTest::newRow("milliseconds round to a tenth, over midnight")
        << QByteArray("2016-11-03T23:59:59.96Z") << qint64(1478217599960)
        << QByteArray("2016-11-04T00:00:00.0Z");
    QTest::newRow("blank for T, leap day")
        << QByteArray("2016-02-29 12:00:00Z") << qint64(1456747200000)
        << QByteArray("2016-02-29T12:00:00.0Z");
    QTest::newRow("epoch") << QByteArray("1970-01-01T00:00:00Z") << qint64(0)
                           << QByteArray("1970-01-01T00:00:00.0Z");
    // Only a time ending in Z is accepted. A local time or an offset zone is refused rather than
    // converted, and so are dates and hours that do not exist.
    QTest::newRow("no Z: local time is no time")
        << QByteArray("2026-12-13T05:32:51") << none << QByteArray();
    QTest::newRow("offset zone") << QByteArray("2026-12-13T05:32:51+01:00") << none << QByteArray();
    QTest::newRow("February 30") << QByteArray("2026-02-30T05:32:51Z") << none << QByteArray();
    QTest::newRow("hour 24") << QByteArray("2026-12-13T24:00:00Z") << none << QByteArray();
    QTest::newRow("point without digits")
        << QByteArray("2026-12-13T05:32:51.Z") << none << QByteArray();
    QTest::newRow("cut short") << QByteArray("2026-12-13T05:3") << none << QByteArray();
    QTest::newRow("text after Z") << QByteArray("2026-12-13T05:32:51Zx") << none << QByteArray();
}

void TestDecoder::isoTime()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, ms);
    QFETCH(QByteArray, written);

    const std::optional<std::int64_t> parsed = parseIsoUtc(text.toStdString());
    QCOMPARE(parsed.value_or(-1), ms);
    // A refused text has nothing to write back, so the written column is left empty in those rows
    // and not compared.
    if (parsed)
        QCOMPARE(QByteArray::fromStdString(isoUtcText(*parsed)), written);
}

// A station log read back: each frame takes the time and source of the time
// line right before it, in one block or fed a byte at a time.
void TestDecoder::timeLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("frames"); // time|source|details per frame, "-" without

    const QByteArray good = QByteArray::fromStdString(fx::kExampleNormalised);
    const QByteArray soundCard = "# 2026-12-13T05:32:51.4Z sound card 812 Hz 22 wpm 14 dB";
    const QByteArray fldigi = "# 2026-12-13T05:33:02.0Z fldigi";
    const QString soundCardTime
        = QStringLiteral("2026-12-13T05:32:51.4Z|sound card|812 Hz 22 wpm 14 dB");
    const QString fldigiTime = QStringLiteral("2026-12-13T05:33:02.0Z|fldigi|");
    QTest::newRow("a log of two entries")
        << soundCard + "\n" + good + "\n" + fldigi + "\n" + good + "\n"
        << QStringList{soundCardTime, fldigiTime};
    QTest::newRow("CR LF line ends") << soundCard + "\r\n" + good + "\r\n"
                                     << QStringList{soundCardTime};
    QTest::newRow("a frame without a time line")
        << good + "\n" + fldigi + "\n" + good << QStringList{"-", fldigiTime};
    // Any line in between uses up the time line, even noise, so the frame after it has no time.
    QTest::newRow("a time line holds for the next line only")
        << fldigi + "\nnoise\n" + good << QStringList{"-"};
    QTest::newRow("the later of two time lines")
        << soundCard + "\n" + fldigi + "\n" + good << QStringList{fldigiTime};
    // A recording line may carry an offset alone or a start time as well, and both parts are kept.
    // The offset is written to a tenth, so 83.46 comes out as 83.5.
    QTest::newRow("a recording's offsets, with and without the start")
        << "# +83.4 s recording\n" + good + "\n# 2016-11-03T12:35:20.3Z +83.46 s recording\n" + good
        << QStringList{"+83.4|recording|", "2016-11-03T12:35:20.3Z+83.5|recording|"};
    QTest::newRow("a hash line that is no time line gives none")
        << "# notes of the pass\n" + good << QStringList{"-"};
    // Three frames in turn: one with offset and details, one whose time line has neither, and one
    // after a hash line that is no time line. A leftover field from an earlier line would show up
    // in the second or third text.
    QTest::newRow("nothing of one time line carries over to the next")
        << "# +83.4 s recording 5 dB\n" + good + "\n" + fldigi + "\n" + good + "\n# notes\n" + good
        << QStringList{"+83.4|recording|5 dB", fldigiTime, "-"};
    // The cut frame has 31 of its 60 characters and is no frame, so its time line yields nothing.
    // The complete entry before it must survive.
    QTest::newRow("a crash: the last entry cut inside its frame")
        << soundCard + "\n" + good + "\n" + fldigi + "\n" + good.left(31)
        << QStringList{soundCardTime};
    QTest::newRow("a crash: the last entry cut inside its time line")
        << soundCard + "\n" + good + "\n" + fldigi.left(17) << QStringList{soundCardTime};
}

void TestDecoder::timeLines()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, frames);

    // Puts a time into one comparable text. A null pointer and a time that is not known both
    // become "-", so the same helper serves the line's pointer and the store's record.
    const auto describeTime = [](const LineTime *time) {
        if (!time || !time->known())
            return QStringLiteral("-");
        const std::string when = (time->utcMs ? isoUtcText(*time->utcMs) : std::string())
                                 + (time->offset ? "+" + offsetText(*time->offset) : "");
        return QString::fromStdString(when + "|" + time->source + "|" + time->details);
    };
    const auto describe = [&](const FrameLine &line) { return describeTime(line.time()); };
    QStringList whole;
    forEachFrameLine(text.toStdString(), LineEnds::Any,
                     [&](const FrameLine &line) { whole << describe(line); });
    QCOMPARE(whole, frames);

    QStringList bytewise;
    // The same text one byte at a time must give the same frames, even where a CR LF pair or a
    // time line is split between calls. Each view points at a loop variable, so the stream has to
    // keep its own copy of unfinished text.
    FrameStream stream(LineEnds::Any);
    const auto onFrame = [&](const FrameLine &line) { bytewise << describe(line); };
    for (const char c : text)
        stream.feed(std::string_view(&c, 1), onFrame);
    // Needed after the last byte: several rows end without a line end, and their last frame is
    // only reported once the stream knows that no more text is coming.
    stream.finish(onFrame);
    QCOMPARE(bytewise, frames);

    // The store keeps the times with the records; a paste without times clears them.
    FrameStore store;
    QByteArray crlf = text;
    // The store cuts at CR LF only, so all line ends are brought to that form. Existing pairs are
    // reduced to LF first; otherwise they would become CR CR LF and leave a stray CR that spoils
    // the frame.
    crlf.replace("\r\n", "\n").replace("\n", "\r\n");
    store.ProcessPaste(crlf.toStdString());
    QCOMPARE(store.FrameCount(), frames.size());
    for (int i = 0; i < frames.size(); ++i)
        QCOMPARE(describeTime(&store.Frames(i + 1).Time), frames[i]);
    store.ProcessPaste(fx::kExampleNormalised);
    QVERIFY(!store.Frames(1).Time.known());
}

// Builds a main function without an application object, so these tests must not need an event
// loop. The moc include after it is required because the Q_OBJECT class is declared in this source
// file and not in a header.
QTEST_APPLESS_MAIN(TestDecoder)
#include "tst_decoder.moc"
