// End to end with the real fldigi: beacon audio played into a virtual audio
// cable, decoded by fldigi, taken by Vostrel over XML-RPC into the window.
// Run by scripts/e2e, which starts the sound server, the display and fldigi
// and passes fldigi's XML-RPC port in VOSTREL_E2E_FLDIGI_PORT.

#include "beaconaudio.h"
#include "form1.h"
#include "framefixtures.h"
#include "framescrollbar.h"
#include "framestore.h"
#include "pastebox.h"
#include "stationlogcheck.h"
#include "xmlrpcreply.h"

#include <QDateTime>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace fx = vostrel::fixtures;

namespace {

struct Call
{
    bool ok = false;
    QByteArray body;
};

// One XML-RPC call to fldigi; params as <param> elements.
Call call(QNetworkAccessManager &network, quint16 port, const QString &method,
          const QByteArray &params = {})
{
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/RPC2").arg(port)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/xml"));
    request.setTransferTimeout(3000);
    QByteArray body = vostrel::xmlRpcRequest(method);
    body.replace("<params></params>", "<params>" + params + "</params>");
    QNetworkReply *reply = network.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Call result{reply->error() == QNetworkReply::NoError, reply->readAll()};
    reply->deleteLater();
    return result;
}

QByteArray param(const QByteArray &typed)
{
    return "<param><value>" + typed + "</value></param>";
}

// Raw position of the last character of `normalised` in `text` (blanks and the pane's
// line breaks skipped), or -1.
qsizetype endOf(const QString &text, const QString &normalised)
{
    QString packed;
    QList<qsizetype> at;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char(' ') && text[i] != QLatin1Char('\n')) {
            packed += text[i].toUpper();
            at << i;
        }
    }
    const qsizetype found = packed.indexOf(normalised);
    return found < 0 ? -1 : at[found + normalised.size() - 1];
}

} // namespace

class E2eFldigi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void framesArriveFromFldigi();

private:
    QNetworkAccessManager m_network;
    quint16 m_port = 0;
};

void E2eFldigi::initTestCase()
{
    m_network.setProxy(QNetworkProxy::NoProxy);
    m_port = static_cast<quint16>(qEnvironmentVariableIntValue("VOSTREL_E2E_FLDIGI_PORT"));
    QVERIFY2(m_port != 0, "VOSTREL_E2E_FLDIGI_PORT is not set: run scripts/e2e");
    // fldigi answers a few seconds after its start.
    bool up = false;
    for (int i = 0; i < 60 && !up; ++i) {
        up = call(m_network, m_port, QStringLiteral("fldigi.version")).ok;
        if (!up)
            QTest::qWait(500);
    }
    QVERIFY2(up, "fldigi's XML-RPC server did not answer within 30 s");
    QVERIFY(call(m_network, m_port, "modem.set_by_name", param("<string>CW</string>")).ok);
    QVERIFY(call(m_network, m_port, "modem.set_carrier", param("<int>800</int>")).ok);
    QVERIFY(call(m_network, m_port, "main.set_afc", param("<boolean>1</boolean>")).ok);
    QVERIFY(call(m_network, m_port, "main.set_squelch", param("<boolean>0</boolean>")).ok);
    QVERIFY(call(m_network, m_port, "main.rx_only").ok);
    QVERIFY(call(m_network, m_port, "text.clear_rx").ok);
    QVERIFY(call(m_network, m_port, "rx.get_data").ok); // empties its buffer
}

void E2eFldigi::framesArriveFromFldigi()
{
    const QString frame1 = QString::fromStdString(fx::kExampleLine).toUpper();
    const QString frame2 = QStringLiteral(
        "CAS2T FTFT A4E D1T D0E E0T E1U AVT U6E V5T 1U5 0AT 1AD 0T5 1V6 AUVE BDNT AUVE");
    const QStringList frames{frame1, frame2};

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    {
        QFile conf(folder.filePath(QStringLiteral("conf.ini")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("FLDIGI=127.0.0.1:" + QByteArray::number(m_port) + "\r\n");
    }
    Form1 form(folder.path());
    form.show();

    // fldigi loses the first word while it locks on: a call sign goes first.
    vostrel::e2e::BeaconAudio audio(25, 800);
    audio.silence(0.5);
    audio.key(QStringLiteral("VVV VVV DE QX9QX "));
    QList<double> ends;
    for (const QString &frame : frames)
        ends << audio.key(frame + QLatin1Char(' '));
    audio.silence(4.0);
    const QString wav = folder.filePath(QStringLiteral("beacon.wav"));
    QVERIFY(audio.writeWav(wav));

    // When fldigi's receive pane grows, sampled often, to tell when it gave each character.
    QList<QPair<qint64, int>> paneLength;
    QElapsedTimer clock;
    clock.start();
    QNetworkAccessManager sampler;
    sampler.setProxy(QNetworkProxy::NoProxy);
    QTimer sampling;
    sampling.setInterval(25);
    connect(&sampling, &QTimer::timeout, this, [&] {
        sampling.stop();
        const Call c = call(sampler, m_port, QStringLiteral("text.get_rx_length"));
        static const QRegularExpression number(
            QStringLiteral("<value>\\s*(?:<(?:int|i4)>)?(\\d+)<"));
        const QRegularExpressionMatch m = number.match(QString::fromUtf8(c.body));
        if (c.ok && m.hasMatch())
            paneLength << qMakePair(clock.elapsed(), m.captured(1).toInt());
        sampling.start();
    });

    QList<qint64> inWindow;
    QList<qint64> shownUtcMs;
    connect(form.Text3, &QPlainTextEdit::textChanged, this, [&] {
        while (inWindow.size() < form.module().store->FrameCount()) {
            inWindow << clock.elapsed();
            shownUtcMs << QDateTime::currentMSecsSinceEpoch();
        }
    });

    form.MnuFldigi->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(form.LabelReceive->text().endsWith(QLatin1String("connected")), 5000);
    sampling.start();

    QProcess player;
    qint64 playStart = -1;
    connect(&player, &QProcess::started, this, [&] { playStart = clock.elapsed(); });
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=cw"), wav});
    QVERIFY2(player.waitForStarted(5000), "paplay did not start");
    QTRY_VERIFY_WITH_TIMEOUT(player.state() == QProcess::NotRunning,
                             static_cast<int>(audio.seconds() * 1000) + 10000);
    if (!QTest::qWaitFor([&] { return form.module().store->FrameCount() >= frames.size(); }, 3000))
        qWarning("fewer frames than were played");
    sampling.stop();

    const Call pane = call(m_network, m_port, QStringLiteral("text.get_rx"),
                           param("<int>0</int>") + param("<int>100000</int>"));
    const QString paneText = QString::fromUtf8(vostrel::parseXmlRpcReply(pane.body).value);
    qInfo().noquote() << "fldigi's receive pane:\n" << paneText;
    qInfo().noquote() << "paste box:\n" << form.Text3->toPlainText();
    const vostrel::FrameStore &store = *form.module().store;
    QCOMPARE(int(store.FrameCount()), frames.size());
    for (int i = 0; i < frames.size(); ++i) {
        vostrel::FrameStore expected;
        expected.ProcessPaste(frames[i].toStdString());
        QCOMPARE(QString::fromStdString(vostrel::normaliseLine(store.Frames(i + 1).Raw)),
                 QString::fromStdString(vostrel::normaliseLine(frames[i].toStdString())));
        for (int k = 1; k < 14; ++k)
            QCOMPARE(store.Frames(i + 1).Value[k], expected.Frames(1).Value[k]);
    }
    // The worked example's values, as the window shows them.
    form.HScroll1->setValue16(1);
    QCOMPARE(form.Text2[2]->text(), QStringLiteral("8.12"));
    QCOMPARE(form.Text2[8]->text(), QStringLiteral("172.5"));
    QCOMPARE(form.Text2[10]->text(), QStringLiteral("-15"));
    form.HScroll1->setValue16(2);
    // The README's picture of frames arriving, when asked for.
    const QString shot = qEnvironmentVariable("VOSTREL_E2E_SCREENSHOT");
    if (!shot.isEmpty())
        QVERIFY(form.grab().save(shot));

    // Latencies: from the end of each frame's last character in the audio, and from
    // fldigi showing that character in its receive pane, to the frame in the window.
    for (int i = 0; i < frames.size(); ++i) {
        const qint64 fromAudio = inWindow[i] - (playStart + qRound64(ends[i] * 1000));
        const qsizetype last = endOf(paneText, QString(frames[i]).remove(QLatin1Char(' ')));
        QVERIFY2(last >= 0, "the frame is in fldigi's receive pane");
        QVERIFY2(!paneLength.isEmpty(), "the receive pane's length was sampled");
        qint64 fromFldigi = -1;
        for (const auto &[at, length] : paneLength) {
            if (length > last) {
                fromFldigi = inWindow[i] - at;
                break;
            }
        }
        qInfo("frame %d: in the window %lld ms after its audio ended, %lld ms after fldigi "
              "showed its last character (pane sampled every 25 ms)",
              i + 1, static_cast<long long>(fromAudio), static_cast<long long>(fromFldigi));
        // The pane is sampled every 25 ms, and fldigi hands out its text over
        // XML-RPC as its pane shows it: the window may be a sample or two ahead.
        constexpr qint64 aheadOfSampleMs = 100;
        QVERIFY2(fromFldigi > -aheadOfSampleMs && fromFldigi < 1000, "fldigi to window within 1 s");
    }
    form.MnuFldigi->trigger();
    const QString log = vostrel::e2e::checkStationLog(frames, shownUtcMs);
    QVERIFY2(log.isEmpty(), qPrintable(log));
}

QTEST_MAIN(E2eFldigi)
#include "e2e_fldigi.moc"
