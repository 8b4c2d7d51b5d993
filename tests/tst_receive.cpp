// The receive library: the line rules, the XML-RPC reply reader, and the fldigi
// source against a stand-in for fldigi's server.

#include "fldigisource.h"
#include "fldigistandin.h"
#include "framefixtures.h"
#include "framestore.h"
#include "lineassembler.h"
#include "xmlrpcreply.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

using vostrel::LineAssembler;
using vostrel::XmlRpcReply;
using vostrel::fixtures::FldigiStandIn;
using vostrel::fixtures::kExampleLine;
using vostrel::fixtures::kExampleNormalised;

namespace {

QString qs(const std::string &s)
{
    return QString::fromStdString(s);
}

// Beside this line there is a packed form without the blanks, 60 characters long, so one more
// character after it already belongs to the next line.
const QString kFrame = qs(kExampleLine);
const QString kPacked = qs(kExampleNormalised);

QStringList lines(const std::vector<std::string> &in)
{
    QStringList out;
    for (const std::string &line : in)
        out << qs(line);
    return out;
}

// Every line a source handed over, in order, however they were grouped.
QStringList lines(const QSignalSpy &received)
{
    // A spy entry is one emission's argument list, and its first argument is the batch of lines.
    // Flattening hides the batching, so a test that cares about batches has to check
    // received.size() as well.
    QStringList out;
    for (const QList<QVariant> &args : received)
        out << args.at(0).toStringList();
    return out;
}

// An fldigi source on a clock the test steps by hand, so that no test waits
// out a poll, retry or reply interval.
struct SteppedFldigi
{
    // The clock moves in steps of this size, so times given to run() should be multiples of it;
    // fldigiLatency's offsets of 100 to 500 ms are.
    static constexpr qint64 kStepMs = 100;

    // A port of 0 takes the server's own, which therefore has to be listening already.
    // fldigiComesBack passes a port because its server starts later. The clock lambda captures
    // this, so the object must stay where it was built and not be copied or moved.
    explicit SteppedFldigi(const FldigiStandIn &server, quint16 port = 0)
        : server(server)
        , source(QStringLiteral("127.0.0.1"), port ? port : server.port(), {},
                 [this] { return now; })
    {
    }

    // Runs the source for `ms` of its time, step by step; at each step the call
    // it made is answered (or held open by the stand-in) before time goes on.
    // With `done`: stops as soon as it holds, and tells whether it did.
    bool run(qint64 ms, const std::function<bool()> &done = {})
    {
        // The clock advances after a step has settled. When done() holds, the return skips that
        // increment, so now still reads the time of the poll that brought the result;
        // fldigiLatency measures with it.
        for (const qint64 end = now + ms; now < end; now += kStepMs) {
            source.poll();
            QCoreApplication::processEvents();
            // This limit is real time, unlike now. It stops a call that never settles from hanging
            // the test, and makes run() fail even when no condition was given.
            QDeadlineTimer limit(5000);
            while (source.isCalling() != server.holding()) {
                if (limit.hasExpired())
                    return false;
                // Wakes at the next network event, or the source's own timer.
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            // Tested after the call has settled, so the condition sees what this step's reply
            // changed.
            if (done && done())
                return true;
        }
        // Time has run out: a success for a plain wait, a failure if a condition was given and
        // never held.
        return !done;
    }

    const FldigiStandIn &server;
    // Must stay declared above source: members are initialised in this order, and the source's
    // clock reads this value.
    qint64 now = 1000000; // any start
    vostrel::FldigiSource source;
};

} // namespace

// Qt Test runs the private slots as tests, and a slot with a matching _data slot once for each of
// its rows. A new test needs its declaration here, and its data slot must carry the same name plus
// _data.
class TestReceive : public QObject
{
    Q_OBJECT

private slots:
    void lineRules_data();
    void lineRules();
    void decoderPreamble_data();
    void decoderPreamble();
    void xmlRpcReply_data();
    void xmlRpcReply();
    void fldigiSource_data();
    void fldigiSource();
    void fldigiBurstIsOneBatch_data();
    void fldigiBurstIsOneBatch();
    void fldigiComesBack();
    void fldigiStopGivesPendingText();
    void fldigiPauses_data();
    void fldigiPauses();
    void fldigiLatency();
};

void TestReceive::lineRules_data()
{
    // Events: "@T TEXT" feeds TEXT at T seconds ("#T HEX" feeds bytes), "?T" polls at T,
    // "!" flushes.
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("expected"); // lines the events gave, in order
    QTest::addColumn<QString>("rest");         // what a last flush gives

    const QString frame2 = qs(vostrel::fixtures::numberedFrame(7));
    QTest::newRow("whole frame completes at once")
        << QStringList{"@0 " + kFrame} << QStringList{kFrame} << QString();
    // The cuts at 8 and 18 fall at arbitrary places, and the gaps of 0.4 s and 0.5 s are too short
    // to count as a pause.
    QTest::newRow("frame over several pieces")
        << QStringList{"@0 " + kFrame.left(8), "@0.4 " + kFrame.mid(8, 10),
                       "@0.9 " + kFrame.mid(18)}
        << QStringList{kFrame} << QString();
    QTest::newRow("two frames in one run") << QStringList{"@0 " + kFrame + " " + frame2 + " "}
                                           << QStringList{kFrame, frame2} << QString();
    QTest::newRow("frames without a blank between")
        << QStringList{"@0 " + kPacked + kPacked} << QStringList{kPacked, kPacked} << QString();
    QTest::newRow("61st character starts the next line")
        << QStringList{"@0 " + kPacked + "E"} << QStringList{kPacked} << "E";
    QTest::newRow("text before the marker is its own line")
        << QStringList{"@0 VVV DE QX9QX " + kFrame} << QStringList{"VVV DE QX9QX", kFrame}
        << QString();
    // The second piece comes after 1 s, less than the 1.5 s pause, so it is the new marker and not
    // the silence that ends the damaged line.
    QTest::newRow("marker cuts a damaged frame")
        << QStringList{"@0 CAS2T FTFT A4T D1U", "@1 " + kFrame}
        << QStringList{"CAS2T FTFT A4T D1U", kFrame} << QString();
    // The marker is complete only with the third piece, yet the cut must fall before the CA that
    // came in the first. Blanks inside the marker are ignored for the match but kept in the text.
    QTest::newRow("marker split by blanks and pieces")
        << QStringList{"@0 EEE CA", "@0.5 S2T F", "@0.7 TFT A4T"} << QStringList{"EEE"}
        << "CAS2T FTFT A4T";
    // Without a marker the text is no frame and waits for silence. The pause is inclusive: nothing
    // at 1.4 s, the line at exactly 1.5 s.
    QTest::newRow("lost marker: no frame, the pause ends it")
        << QStringList{"@0 EMT FTFT A4T D1U", "?1.4", "?1.5"} << QStringList{"EMT FTFT A4T D1U"}
        << QString();
    QTest::newRow("pause ends a line")
        << QStringList{"@0 HELLO", "?1.49"} << QStringList{} << "HELLO";
    // No poll comes between the two pieces. The feed itself must notice the 2 s gap and close
    // HELLO before it takes in WORLD.
    QTest::newRow("pause before new text")
        << QStringList{"@0 HELLO", "@2 WORLD"} << QStringList{"HELLO"} << "WORLD";
    // The gaps are 1 s, 1.4 s and 1.4 s, all under 1.5 s, though the whole runs for 3.8 s. The
    // second blank in the third event is part of the text.
    QTest::newRow("text keeps coming, no pause")
        << QStringList{"@0 A", "@1 B", "@2.4  C", "?3.8"} << QStringList{} << "AB C";
    // At 2.4 s the last text is 1.4 s old, so nothing ends, although the first is 2.4 s old. At
    // 2.5 s the gap reaches 1.5 s.
    QTest::newRow("pause counts from the last text")
        << QStringList{"@0 A", "@1 B", "?2.4", "?2.5"} << QStringList{"AB"} << QString();
    QTest::newRow("line ends in the stream")
        << QStringList{"@0 ONE\r\nTWO\nTHREE"} << QStringList{"ONE", "TWO"} << "THREE";
    QTest::newRow("Unicode line ends") << QStringList{"@0 ONE\u2029TWO\u2028THREE\u0085FOUR"}
                                       << QStringList{"ONE", "TWO", "THREE"} << "FOUR";
    // The separator U+2028 is E2 80 A8 in UTF-8; its last byte arrives with the next piece,
    // followed by the bytes of TWO. An unfinished character has to be carried over between feeds.
    QTest::newRow("line separator split between pieces")
        << QStringList{"@0 ONE", "#0.1 e280", "#0.2 a854574f"} << QStringList{"ONE"} << "TWO";
    QTest::newRow("empty and blank lines dropped")
        << QStringList{"@0 \n\n   \r\n X"} << QStringList{} << "X";
    QTest::newRow("leading blanks dropped, trailing trimmed")
        << QStringList{"@0    CQ  CQ   \n"} << QStringList{"CQ  CQ"} << QString();
    QTest::newRow("blanks after a frame dropped")
        << QStringList{"@0 " + kPacked + "   ", "@0.2   E"} << QStringList{kPacked} << "E";
    QTest::newRow("prosign stays in the line") << QStringList{"@0 VVV <BT> " + kFrame + " <AR>"}
                                               << QStringList{"VVV <BT>", kFrame} << "<AR>";
    // The marker and 49 T make 58 characters, and <B reaches 60 with the prosign still open. The
    // line waits for the closing bracket and ends at 62 characters; X starts the next one.
    QTest::newRow("prosign is not cut at the 60th character")
        << QStringList{"@0 CAS2TFTFT" + QString(49, 'T') + "<B", "@0.3 T>X"}
        << QStringList{"CAS2TFTFT" + QString(49, 'T') + "<BT>"} << "X";
    // Here the bracket is itself the 60th character. The wait for its end is given up after eight
    // characters, <ABCDEFG, so a stray bracket cannot hold back a frame for long.
    QTest::newRow("open angle bracket is no prosign for long")
        << QStringList{"@0 CAS2TFTFT" + QString(50, 'T') + "<ABCDEFGH"}
        << QStringList{"CAS2TFTFT" + QString(50, 'T') + "<ABCDEFG"} << "H";
    // If every further bracket started a new wait, a run of them could keep the line open without
    // end. The line closes at 68 characters, before <GH.
    QTest::newRow("prosigns one after another hold a frame once")
        << QStringList{"@0 CAS2TFTFT" + QString(50, 'T') + "<AB<CD<EF<GH"}
        << QStringList{"CAS2TFTFT" + QString(50, 'T') + "<AB<CD<EF"} << "<GH";
    // The asterisks count like any other character and the blanks do not: 9 in the marker, 39 in
    // the thirteen groups of three and 12 in the last three groups make 60.
    QTest::newRow("undecodable characters count")
        << QStringList{"@0 CAS2T FTFT A*T D1U D0E E0T E1U ATB U6T V4E 1U3 0AE 1AD 0T6 1V7 AUVE "
                       "BDNT AUV* E"}
        << QStringList{"CAS2T FTFT A*T D1U D0E E0T E1U ATB U6T V4E 1U3 0AE 1AD 0T6 1V7 AUVE BDNT "
                       "AUV*"}
        << "E";
    // The marker and 50 T are 59 characters, and the two bytes C3 A9 are the 60th. Counting bytes
    // would end the line in the middle of that character.
    QTest::newRow("UTF-8 character counts once, split over pieces")
        << QStringList{"@0 CAS2TFTFT" + QString(50, 'T'), "#0.1 c3", "#0.2 a958"}
        << QStringList{"CAS2TFTFT" + QString(50, 'T') + "\u00e9"} << "X";
    QTest::newRow("replacement characters kept")
        << QStringList{"@0 A\ufffdB\n"} << QStringList{"A\ufffdB"} << QString();
    // The literal is split after \x01 because a hex escape takes in as many hex digits as follow,
    // and B is one. The same split is used for \xff in the reply rows.
    QTest::newRow("control characters dropped, tab is a blank") << QStringList{"@0 A\x01"
                                                                               "B\tC\x7f"}
                                                                << QStringList{} << "AB C";
    // The flush also resets the assembler: X comes only 0.5 s later, yet it starts a new line
    // instead of continuing the flushed one.
    QTest::newRow("flush gives what is pending")
        << QStringList{"@0 CAS2T FTFT A4T", "!", "@0.5 X"} << QStringList{"CAS2T FTFT A4T"} << "X";
    const QString noise = QStringList(100, QStringLiteral("E T")).join(' '); // 200 characters
    // With its blanks the noise is 399 characters long, 200 of them counted. The cut goes back to
    // the last blank, so the line keeps 199 and the final T opens the next line.
    QTest::newRow("endless noise is cut at a blank")
        << QStringList{"@0 " + noise + " CAS2"} << QStringList{noise.left(noise.size() - 2)}
        << "T CAS2";
    // With no blank to go back to, the cut falls right after the 200th character.
    QTest::newRow("endless noise without a blank")
        << QStringList{"@0 " + QString(201, 'E')} << QStringList{QString(200, 'E')} << "E";
    // Blanks do not count towards a frame's length, so they need a bound of their own or the
    // pending text could grow without end. The run is cut down to 256; mid(15) leaves out the
    // frame's own blank at that place, which belongs to the same run.
    QTest::newRow("endless blanks hold no more than a run")
        << QStringList{"@0 " + kFrame.left(14) + QString(100000, ' ') + kFrame.mid(14)}
        << QStringList{kFrame.left(14) + QString(256, ' ') + kFrame.mid(15)} << QString();
    // The marker is matched in either case, but the text keeps the case it came in.
    QTest::newRow("lower-case marker")
        << QStringList{"@0 zz cas2tftft"} << QStringList{"zz"} << "cas2tftft";
}

void TestReceive::lineRules()
{
    QFETCH(QStringList, events);
    QFETCH(QStringList, expected);
    QFETCH(QString, rest);

    LineAssembler assembler;
    QStringList got;
    for (const QString &event : events) {
        if (event == QLatin1String("!")) {
            got << lines(assembler.flush());
        } else if (event.startsWith(QLatin1Char('?'))) {
            got << lines(assembler.poll(event.mid(1).toDouble()));
        } else {
            // The first blank ends the time, and whatever follows, further blanks included, is
            // text. For "@0.4 X" the blank is at 4, so the time is the three characters after the
            // sign, 0.4.
            const qsizetype blank = event.indexOf(QLatin1Char(' '));
            const QString body = event.mid(blank + 1);
            const QByteArray text = event.startsWith(QLatin1Char('#'))
                                        ? QByteArray::fromHex(body.toLatin1())
                                        : body.toUtf8();
            const double at = event.mid(1, blank - 1).toDouble();
            got << lines(assembler.feed(std::string_view(text.constData(), text.size()), at));
        }
    }
    QCOMPARE(got, expected);
    // Must agree with the flush below: a remainder of nothing but blanks does not count as
    // pending.
    QCOMPARE(assembler.hasPending(), !rest.isEmpty());
    QCOMPARE(lines(assembler.flush()), rest.isEmpty() ? QStringList{} : QStringList{rest});
    // A cross-check over all rows: a line with the marker that is long enough for a frame must
    // also be one for isFrameLine(). Shorter damaged frames and lines with prosigns are left out.
    for (const QString &line : got) {
        if (line.contains(QLatin1String("CAS2T"), Qt::CaseInsensitive) && line.size() >= 60
            && !line.contains(QLatin1Char('<')))
            QVERIFY2(vostrel::isFrameLine(line.toStdString()), qPrintable(line));
    }
}

void TestReceive::decoderPreamble_data()
{
    // The CW decoder's text, where only its own line ends are pauses: a few
    // characters keyed in the same breath before a frame are what the
    // transmitter sent before it (a garble, a tuning call), no line.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("a garble before a frame") << "SOTE " + kFrame + "\n" << QStringList{kFrame};
    // The limit counts characters without blanks: VVV VVV is six and is dropped, while the next
    // row's VVV VVV V is seven and is kept.
    QTest::newRow("six characters") << "VVV VVV " + kFrame + "\n" << QStringList{kFrame};
    QTest::newRow("seven characters are a line") << "VVV VVV V " + kFrame + "\n"
                                                 << QStringList{"VVV VVV V", kFrame};
    QTest::newRow("a longer text is a line of its own") << "VVV DE QX9QX " + kFrame + "\n"
                                                        << QStringList{"VVV DE QX9QX", kFrame};
    // This remainder has 15 characters without its blanks, well over the six that may be dropped,
    // so a damaged frame is not lost.
    QTest::newRow("a damaged frame before the next stays")
        << "CAS2T FTFT A4T D1U " + kFrame + "\n"
        << QStringList{"CAS2T FTFT A4T D1U", kFrame};
    // The same four characters as in the first row, but a line end follows them, so they are a
    // line however short.
    QTest::newRow("a pause between: a line of its own") << "SOTE\n" + kFrame + "\n"
                                                        << QStringList{"SOTE", kFrame};
}

void TestReceive::decoderPreamble()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    LineAssembler assembler(LineAssembler::Pauses::FromText);
    const QByteArray utf8 = text.toUtf8();
    // The whole text goes in at time 0, so no line here can come from elapsed time.
    QStringList got = lines(assembler.feed(std::string_view(utf8.constData(), utf8.size()), 0.0));
    got << lines(assembler.flush());
    QCOMPARE(got, expected);
}

void TestReceive::xmlRpcReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("message"); // a part of it

    const int value = int(XmlRpcReply::Kind::Value);
    const int fault = int(XmlRpcReply::Kind::Fault);
    const int bad = int(XmlRpcReply::Kind::Malformed);
    // 200 bytes become 268 characters of base64, enough to have line breaks inside the encoded
    // text.
    const QByteArray long200(200, 'E');
    QTest::newRow("base64 wrapped with CR LF")
        << FldigiStandIn::response("<base64>" + FldigiStandIn::wrapped(long200) + "</base64>")
        << value << long200 << QString();
    QTest::newRow("empty base64") << FldigiStandIn::response("<base64></base64>") << value
                                  << QByteArray() << QString();
    // Base64 yields raw bytes: F2 and FF come through unchanged, because text decoding is left to
    // the line assembler, which can join characters split over replies.
    QTest::newRow("base64 of bytes that are not UTF-8")
        << FldigiStandIn::response("<base64>QfIh/0I=</base64>") << value
        << QByteArray("A\xf2!\xff"
                      "B")
        << QString();
    QTest::newRow("untyped string") << FldigiStandIn::response("CAS2T &lt;BT&gt; &amp;") << value
                                    << QByteArray("CAS2T <BT> &") << QString();
    QTest::newRow("typed string") << FldigiStandIn::response("<string> E T </string>") << value
                                  << QByteArray(" E T ") << QString();
    // A plain string is read as text, so the bad byte FF comes out as the replacement character,
    // EF BF BD in UTF-8.
    QTest::newRow("string that is not UTF-8") << FldigiStandIn::response("A\xff"
                                                                         "B")
                                              << value
                                              << QByteArray("A\xef\xbf\xbd"
                                                            "B")
                                              << QString();
    QTest::newRow("fault") << QByteArray(
        "<?xml version=\"1.0\"?><methodResponse><fault><value><struct>"
        "<member><name>faultCode</name><value><i4>-32601</i4></value></member>"
        "<member><name>faultString</name><value><string>no such method</string>"
        "</value></member></struct></value></fault></methodResponse>")
                           << fault << QByteArray() << "fault -32601: no such method";
    // Without a code and a text there is nothing to report as a fault, so this counts as
    // malformed.
    QTest::newRow("fault without details")
        << QByteArray("<methodResponse><fault></fault></methodResponse>") << bad << QByteArray()
        << "fault without its details";
    QTest::newRow("not XML") << QByteArray("Not XML at all") << bad << QByteArray()
                             << "not an XML-RPC reply";
    QTest::newRow("empty body") << QByteArray() << bad << QByteArray() << "not an XML-RPC reply";
    QTest::newRow("no params") << QByteArray("<methodResponse></methodResponse>") << bad
                               << QByteArray() << "empty";
    QTest::newRow("integer value")
        << FldigiStandIn::response("<int>5</int>") << bad << QByteArray() << "type int";
    QTest::newRow("array value") << FldigiStandIn::response("<array><data/></array>") << bad
                                 << QByteArray() << "unreadable";
    QTest::newRow("broken base64")
        << FldigiStandIn::response("<base64>QUJD*</base64>") << bad << QByteArray() << "base64";
    // The first 70 bytes end inside the document. The row pins the kind but not the message, since
    // the wording of the XML error is not what is tested.
    QTest::newRow("cut off") << FldigiStandIn::response("<base64>QUJD</base64>").left(70) << bad
                             << QByteArray() << QString();
}

void TestReceive::xmlRpcReply()
{
    QFETCH(QByteArray, body);
    QFETCH(int, kind);
    QFETCH(QByteArray, value);
    QFETCH(QString, message);

    const XmlRpcReply reply = vostrel::parseXmlRpcReply(body);
    QCOMPARE(int(reply.kind), kind);
    QCOMPARE(reply.value, value);
    // A substring check, so rows with an empty message accept any wording.
    QVERIFY2(reply.message.contains(message), qPrintable(reply.message));
}

void TestReceive::fldigiSource_data()
{
    QTest::addColumn<QStringList>("script"); // the stand-in's answers, in order
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("trouble"); // what the state said on the way, empty for nothing

    const QString half1 = kFrame.left(25);
    const QString half2 = kFrame.mid(25);
    // The empty answer in the middle means no new text. One such silence is too short to end a
    // line, so the halves still join.
    QTest::newRow("base64 in pieces")
        << QStringList{"b64:" + half1, "b64:", "b64:" + half2} << QStringList{kFrame} << QString();
    QTest::newRow("untyped string")
        << QStringList{"str:" + kFrame} << QStringList{kFrame} << QString();
    QTest::newRow("typed string") << QStringList{"string:" + kFrame} << QStringList{kFrame}
                                  << QString();
    QTest::newRow("fault, then text") << QStringList{"fault", "b64:" + kFrame}
                                      << QStringList{kFrame} << "fault reply (fault -501";
    // The first half must survive the unreadable reply and the wait before the retry: that time is
    // not sure silence, so it does not end the line.
    QTest::newRow("malformed, then text") << QStringList{"b64:" + half1, "garbage", "b64:" + half2}
                                          << QStringList{kFrame} << "unreadable reply";
    // The network layer sends again once by itself when a kept-alive connection drops.
    QTest::newRow("dropped connections, then text")
        << QStringList{"b64:" + half1, "drop", "drop", "b64:" + half2} << QStringList{kFrame}
        << "not reachable";
    QTest::newRow("no answer times out, then text")
        << QStringList{"hold", "b64:" + kFrame} << QStringList{kFrame} << "no answer within 3 s";
    // The time counts to the reply's last byte: a server that keeps sending a
    // little never lets a call stay open.
    QTest::newRow("answer a byte at a time times out, then text")
        << QStringList{"drip:LOST", "b64:" + kFrame} << QStringList{kFrame}
        << "no answer within 3 s";
    QTest::newRow("answer longer than 1 MiB refused, then text")
        << QStringList{"flood", "b64:" + kFrame} << QStringList{kFrame}
        << "unreadable reply (a reply longer than 1 MiB)";
    QTest::newRow("endless answer is cut off at 1 MiB, then text")
        << QStringList{"flood:unsized", "b64:" + kFrame} << QStringList{kFrame}
        << "unreadable reply (a reply longer than 1 MiB)";
    // 0xE2 0x82 split over two answers is one character; 0xFF is none.
    QTest::newRow("bytes that are not UTF-8")
        << QStringList{"hex:41ff42e282", "hex:ac0a"} << QStringList{"A\ufffdB\u20ac"} << QString();
}

void TestReceive::fldigiSource()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, expected);
    QFETCH(QString, trouble);

    FldigiStandIn server(script);
    QVERIFY(server.listen());
    SteppedFldigi stepped(server);
    vostrel::FldigiSource &source = stepped.source;
    // The spy and the state connection come before start(), so that the first state, connecting,
    // is caught too.
    QSignalSpy received(&source, &vostrel::LineSource::linesReceived);
    QStringList states;
    connect(&source, &vostrel::LineSource::stateChanged, this,
            [&](const QString &state) { states << state; });
    source.start();
    QVERIFY(source.isRunning());
    // 15 s of source time leaves room for a 3 s reply timeout and a 3 s retry wait; with the
    // stepped clock it costs little real time.
    QVERIFY(stepped.run(15000, [&] { return lines(received).size() >= expected.size(); }));
    QVERIFY(source.isConnected());
    QCOMPARE(lines(received), expected);
    QCOMPARE(states.first(), QStringLiteral("fldigi 127.0.0.1:%1: connecting").arg(server.port()));
    QCOMPARE(states.last(), QStringLiteral("fldigi 127.0.0.1:%1: connected").arg(server.port()));
    // One outage must be announced once, even when the script has several failures in a row, and a
    // clean run must not announce any.
    const QStringList troubles = states.filter(QStringLiteral("retrying every 3 s"));
    if (trouble.isEmpty())
        QVERIFY2(troubles.isEmpty(), qPrintable(troubles.join('\n')));
    else
        QVERIFY2(troubles.size() == 1 && troubles.first().contains(trouble),
                 qPrintable(states.join('\n')));
    // A new call may not start before the last one has ended, or replies could be taken in out of
    // order.
    QCOMPARE(server.mostOpenAtOnce(), 1);
    if (server.floodBytes() > 0)
        qInfo("the flood's bytes sent before the connection closed: %lld", server.floodBytes());
    // A flood is refused at its headers (the trouble above says so). How much
    // of it the kernel's and the network layer's buffers take in before the
    // close reaches the stand-in depends on the machine's load (on a loaded
    // machine all of it): reported above, not judged.
    QVERIFY(server.lastRequest().contains("<methodName>rx.get_data</methodName>"));
    source.stop();
    QVERIFY(!source.isRunning());
    QCOMPARE(states.last(), QString());
}

void TestReceive::fldigiBurstIsOneBatch_data()
{
    QTest::addColumn<QString>("text");  // all in one reply
    QTest::addColumn<QString>("joint"); // what the lines' cuts took out

    QStringList shortLines;
    for (int i = 0; i < 5000; ++i)
        shortLines << QStringLiteral("E%1 T").arg(i);
    QStringList frames;
    for (int i = 1; i <= 1000; ++i)
        frames << qs(vostrel::fixtures::numberedFrame(i));
    QTest::newRow("5,000 short lines") << shortLines.join('\n') << "\n";
    QTest::newRow("1,000 frames") << frames.join(' ') << " ";
    // 700,000 characters, 350,000 of them not blank. Every cut falls at a blank and leaves 199
    // counted characters in the line, so about 1,759 lines come out, above the 1,000 the test asks
    // for.
    QTest::newRow("700 kB without a line end")
        << QString(QStringLiteral("E T ")).repeated(175000).trimmed() << " ";
}

void TestReceive::fldigiBurstIsOneBatch()
{
    QFETCH(QString, text);
    QFETCH(QString, joint);

    FldigiStandIn server({"b64:" + text});
    QVERIFY(server.listen());
    SteppedFldigi stepped(server);
    QSignalSpy received(&stepped.source, &vostrel::LineSource::linesReceived);
    stepped.source.start();
    QVERIFY(stepped.run(1000, [&] { return !received.isEmpty(); }));
    // Checked before stop(), which may hand over the pending line in a second emission.
    QCOMPARE(received.size(), 1);
    QVERIFY(lines(received).size() >= 1000);     // the reply's lines, all at once
    stepped.source.stop();                       // and the one still pending
    // Putting back what each cut removed must give the reply's text again, so a lost, doubled or
    // reordered line shows up here.
    QCOMPARE(lines(received).join(joint), text); // nothing lost
}

void TestReceive::fldigiComesBack()
{
    // fldigi not running at first: the source says so, keeps trying, then takes text.
    FldigiStandIn probe;
    QVERIFY(probe.listen());
    const quint16 port = probe.port();
    probe.close();

    FldigiStandIn server({"b64:" + kFrame});
    SteppedFldigi stepped(server, port);
    vostrel::FldigiSource &source = stepped.source;
    QSignalSpy received(&source, &vostrel::LineSource::linesReceived);
    QString state;
    connect(&source, &vostrel::LineSource::stateChanged, this,
            [&](const QString &s) { state = s; });
    source.start();
    QVERIFY(stepped.run(10000, [&] { return state.contains(QLatin1String("not reachable")); }));
    QVERIFY(state.contains(QLatin1String("retrying")));
    QVERIFY(!source.isConnected());

    // Between the probe's close and this call another process may have taken the port; that says
    // nothing about the source, so the test is skipped.
    if (!server.listen(port))
        QSKIP("the port was taken meanwhile");
    QVERIFY(stepped.run(10000, [&] { return !received.isEmpty(); }));
    QCOMPARE(lines(received), QStringList{kFrame});
    QVERIFY(source.isConnected());
    QVERIFY(state.endsWith(QLatin1String("connected")));
}

void TestReceive::fldigiStopGivesPendingText()
{
    FldigiStandIn server({"b64:CAS2T FTFT A4T"});
    QVERIFY(server.listen());
    SteppedFldigi stepped(server);
    vostrel::FldigiSource &source = stepped.source;
    QSignalSpy received(&source, &vostrel::LineSource::linesReceived);
    source.start();
    // A second call shows that the first reply has been dealt with, while too little silence has
    // passed to end the line.
    QVERIFY(stepped.run(5000, [&] { return server.calls() >= 2; }));
    QCOMPARE(received.size(), 0);
    source.stop();
    // stop() hands the pending text over before it returns: no events are processed between the
    // two lines.
    QCOMPARE(lines(received), QStringList{"CAS2T FTFT A4T"});
    const int calls = server.calls();
    stepped.run(5000);
    QCOMPARE(server.calls(), calls); // stopped means no more calls
}

void TestReceive::fldigiPauses_data()
{
    QTest::addColumn<int>("emptyCalls"); // calls that bring nothing between two words
    QTest::addColumn<QStringList>("expected");

    // Only the time between calls that surely had no text counts: two empty calls
    // after a word are 1 s of sure silence, four are 2 s.
    QTest::newRow("1 s without text: one line") << 2 << QStringList{"HELLO WORLD"};
    QTest::newRow("2 s without text: two lines") << 4 << QStringList{"HELLO", "WORLD"};
}

void TestReceive::fldigiPauses()
{
    QFETCH(int, emptyCalls);
    QFETCH(QStringList, expected);

    QStringList script{"b64:HELLO"};
    for (int i = 0; i < emptyCalls; ++i)
        script << "b64:";
    // The leading blank separates the words if the line goes on, and is dropped if WORLD starts a
    // new one.
    script << "b64: WORLD";
    FldigiStandIn server(script);
    QVERIFY(server.listen());
    SteppedFldigi stepped(server);
    QSignalSpy received(&stepped.source, &vostrel::LineSource::linesReceived);
    stepped.source.start();
    // One call more than there are answers means the reply with WORLD has been taken in. With two
    // empty calls the script has four entries, so this waits for the fifth call.
    QVERIFY(stepped.run(10000, [&] { return server.calls() > script.size(); }));
    stepped.source.stop();
    QCOMPARE(lines(received), expected);
}

void TestReceive::fldigiLatency()
{
    // From the stand-in having a frame's last character to the line: at most one
    // poll interval, whenever in the interval the text arrives.
    FldigiStandIn server;
    QVERIFY(server.listen());
    SteppedFldigi stepped(server);
    QSignalSpy received(&stepped.source, &vostrel::LineSource::linesReceived);
    stepped.source.start();
    // The first call is made at the start and not after an interval, so it has to be over before
    // anything is measured.
    QVERIFY(stepped.run(1000, [&] { return stepped.source.isConnected(); }));
    for (int i = 0; i < 5; ++i) {
        // Shifts the arrival by 100, 200, up to 500 ms, so that the frames do not all meet the
        // poll at the same point.
        stepped.run(100 * (i + 1)); // somewhere within the poll interval
        const qint64 ready = stepped.now;
        server.add("b64:" + kFrame);
        // A frame is complete with its last character, so no pause adds to the delay, and each
        // frame must come as exactly one emission.
        QVERIFY(stepped.run(3000, [&] { return received.size() == i + 1; }));
        QVERIFY2(stepped.now - ready <= vostrel::FldigiSource::Timing{}.pollMs,
                 qPrintable(QString::number(stepped.now - ready)));
    }
}

// Sets up a QCoreApplication without a GUI; the network calls and the event processing in run()
// need one. The moc include below is required because the Q_OBJECT class is defined in a source
// file.
QTEST_GUILESS_MAIN(TestReceive)
#include "tst_receive.moc"
