// End to end with a real sound server: beacon audio played with paplay into
// the virtual audio cable reaches a main window listening to the input
// "VirtualCable" through Receive > Listen to sound card; every frame must be
// in the window with the right values. Also measures how long after its last
// character's end in the audio each frame is in the window. Run by
// scripts/e2e, which starts the sound server.

#include "beaconaudio.h"
#include "form1.h"
#include "framefixtures.h"
#include "framestore.h"
#include "linesource.h"
#include "stationlogcheck.h"

#include <QAction>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMediaDevices>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>

namespace fx = vostrel::fixtures;

namespace {

// Beyond this a frame has waited for the pause after it instead of being
// complete at its last character.
constexpr double kLatencyBoundS = 3.0;

QAudioDevice virtualCable()
{
    for (const QAudioDevice &input : QMediaDevices::audioInputs()) {
        if (input.description() == QStringLiteral("VirtualCable"))
            return input;
    }
    return {};
}

} // namespace

class E2eSoundCard : public QObject
{
    Q_OBJECT

private slots:
    void framesArriveFromTheSoundCard();
    void logOutlivesTheKill();
};

namespace {

const QStringList kFrames{
    QString::fromStdString(fx::kExampleLine).toUpper(),
    QStringLiteral("CAS2T FTFT A4E D1T D0E E0T E1U AVT U6E V5T 1U5 0AT 1AD 0T5 1V6 AUVE BDNT AUVE"),
};

// With VOSTREL_E2E_KILL set, the test writes when each frame showed there and
// kills itself with SIGKILL at once: logOutlivesTheKill() reads it after.
QString shownFile()
{
    return QString::fromStdString(vostrel::stationLogFolder()) + QStringLiteral("/../shown");
}

} // namespace

void E2eSoundCard::framesArriveFromTheSoundCard()
{
    const QAudioDevice cable = virtualCable();
    QVERIFY2(!cable.isNull(), "no audio input \"VirtualCable\": run scripts/e2e");

    const QStringList frames = kFrames;
    // The beacon's speed and the usual pause between frames; no lead-in
    // beyond half a second: the first frame must come out whole.
    vostrel::e2e::BeaconAudio audio(22, 800);
    audio.silence(0.5);
    QList<double> ends;
    for (const QString &frame : frames) {
        ends << audio.key(frame);
        audio.silence(5.0);
    }
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString wav = folder.filePath(QStringLiteral("beacon.wav"));
    QVERIFY(audio.writeWav(wav));

    Form1 form(folder.path());
    form.show();
    form.setInputChooser([cable](const QList<QAudioDevice> &, const QByteArray &) {
        return std::optional<QAudioDevice>(cable);
    });
    form.MnuListen->trigger();
    QVERIFY(form.MnuListen->isChecked());
    vostrel::LineSource *source = form.lineSource();
    QVERIFY(source);

    QElapsedTimer clock;
    clock.start();
    double played = -1.0;
    QList<double> arrived(frames.size(), -1.0);
    QList<qint64> shownUtcMs(frames.size(), -1);
    QStringList states;
    connect(source, &vostrel::LineSource::stateChanged, this,
            [&states](const QString &state) { states << state; });
    // Connected after the window's own slot: the line is in the window by now.
    connect(source, &vostrel::LineSource::linesReceived, this, [&](const QStringList &lines) {
        const double now = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
        for (const QString &line : lines) {
            qInfo("line at %.2f s of the audio: %s", now - played, qPrintable(line));
            const std::string normal = vostrel::normaliseLine(line.toStdString());
            for (qsizetype i = 0; i < frames.size(); ++i) {
                if (arrived[i] < 0.0 && vostrel::normaliseLine(frames[i].toStdString()) == normal) {
                    arrived[i] = now;
                    shownUtcMs[i] = QDateTime::currentMSecsSinceEpoch();
                }
            }
        }
    });

    QTest::qWait(2000); // the input is open and delivering
    QProcess player;
    connect(&player, &QProcess::started, this,
            [&] { played = static_cast<double>(clock.nsecsElapsed()) * 1e-9; });
    // paplay keeps its default playback buffer: shorter ones drop audio on a busy
    // machine. The latency measured includes that buffer, so it is an upper bound.
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=cw"), wav});
    QVERIFY2(player.waitForStarted(5000), qPrintable(player.errorString()));
    const QDeadlineTimer deadline(static_cast<qint64>((audio.seconds() + 10.0) * 1000));
    const auto allArrived
        = [&arrived] { return std::ranges::none_of(arrived, [](double t) { return t < 0.0; }); };
    while (!allArrived() && !deadline.hasExpired())
        QTest::qWait(50);
    QVERIFY2(allArrived(), "not every frame arrived");
    if (qEnvironmentVariableIsSet("VOSTREL_E2E_KILL")) {
        QFile shown(shownFile());
        QVERIFY(shown.open(QIODevice::WriteOnly));
        for (const qint64 at : shownUtcMs)
            shown.write(QByteArray::number(at) + '\n');
        shown.close();
        std::raise(SIGKILL); // right after the last frame: nothing is closed or flushed
    }
    QVERIFY(player.waitForFinished(10000));
    QVERIFY2(form.MnuListen->isChecked(), qPrintable(form.Label2->text()));
    qInfo("last state: %s", qPrintable(states.isEmpty() ? QString() : states.last()));
    QVERIFY(states.contains(QStringLiteral("Sound card: searching")));

    // The values in the window are those of the frames sent.
    vostrel::FrameStore expected;
    expected.ProcessPaste(frames.join(QStringLiteral("\r\n")).toStdString());
    const vostrel::FrameStore &got = *form.module().store;
    QCOMPARE(got.FrameCount(), expected.FrameCount());
    for (int n = 1; n <= expected.FrameCount(); ++n) {
        QCOMPARE(got.Frames(n).Raw, expected.Frames(n).Raw);
        QVERIFY(got.Frames(n).Value == expected.Frames(n).Value);
    }

    double worst = 0.0;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const double latency = arrived[i] - played - ends[i];
        qInfo("frame %lld: in the window %.3f s after its last character",
              static_cast<long long>(i + 1), latency);
        worst = std::max(worst, latency);
    }
    qInfo("worst latency: %.3f s", worst);
    QVERIFY2(worst < kLatencyBoundS, qPrintable(QString::number(worst)));

    form.MnuListen->trigger(); // stop listening
    QVERIFY(!form.lineSource() || !form.lineSource()->isRunning());
    const QString log = vostrel::e2e::checkStationLog(frames, shownUtcMs);
    QVERIFY2(log.isEmpty(), qPrintable(log));
}

void E2eSoundCard::logOutlivesTheKill()
{
    QFile shown(shownFile());
    if (!shown.open(QIODevice::ReadOnly))
        QSKIP("run after framesArriveFromTheSoundCard with VOSTREL_E2E_KILL set");
    QList<qint64> shownUtcMs;
    for (const QByteArray &line : shown.readAll().split('\n')) {
        if (!line.isEmpty())
            shownUtcMs << line.toLongLong();
    }
    QCOMPARE(shownUtcMs.size(), kFrames.size());
    const QString log = vostrel::e2e::checkStationLog(kFrames, shownUtcMs);
    QVERIFY2(log.isEmpty(), qPrintable(log));
}

QTEST_MAIN(E2eSoundCard)
#include "e2e_soundcard.moc"
