// End to end with a real sound server: a main window listens to the audio
// input "VirtualCable" while paplay plays a recording of beacon frames into
// the cable. Checks that every frame sent lands in the window with the right
// values, and measures how long after its last character's end in the audio
// each frame is in the window. Run by scripts/e2e-soundcard, which starts the
// sound server.
//
// usage: vostrel_e2e_soundcard RECORDING.wav SENT.txt

#include "audiofilereader.h"
#include "form1.h"
#include "framestore.h"
#include "pastebox.h"
#include "soundcardsource.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr double kLatencyLimitS = 1.0;

// The end of each line's last character in the recording: key-down samples
// grouped by silences of two seconds or more.
std::vector<double> lineEnds(const QString &path)
{
    vostrel::cw::AudioFileReader reader;
    if (!reader.open(QFile::encodeName(path).toStdString()))
        return {};
    const double rate = reader.sampleRate();
    std::vector<float> block(65536);
    std::vector<double> ends;
    std::int64_t at = 0;
    double lastKeyed = -10.0;
    for (std::ptrdiff_t got; (got = reader.read(block)) > 0;) {
        for (std::ptrdiff_t i = 0; i < got; ++i, ++at) {
            if (std::abs(block[static_cast<size_t>(i)]) < 0.05f)
                continue;
            const double t = static_cast<double>(at) / rate;
            if (t - lastKeyed >= 2.0 && lastKeyed >= 0.0)
                ends.push_back(lastKeyed);
            lastKeyed = t;
        }
    }
    if (lastKeyed >= 0.0)
        ends.push_back(lastKeyed);
    return ends;
}

QStringList sentLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    return lines;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: vostrel_e2e_soundcard RECORDING.wav SENT.txt\n");
        return 2;
    }
    const QString wav = QString::fromLocal8Bit(argv[1]);
    const QStringList sent = sentLines(QString::fromLocal8Bit(argv[2]));
    const std::vector<double> ends = lineEnds(wav);
    if (sent.isEmpty() || ends.size() != static_cast<size_t>(sent.size())) {
        std::fprintf(stderr, "sound card e2e: %lld lines sent but %zu found in %s\n",
                     static_cast<long long>(sent.size()), ends.size(), argv[1]);
        return 2;
    }

    QAudioDevice cable;
    for (const QAudioDevice &input : QMediaDevices::audioInputs())
        if (input.description() == QStringLiteral("VirtualCable"))
            cable = input;
    if (cable.isNull()) {
        std::fprintf(stderr,
                     "sound card e2e: no audio input \"VirtualCable\" (is the cable up?)\n");
        return 2;
    }

    QTemporaryDir folder;
    Form1 form(folder.path());
    form.show();

    QElapsedTimer clock;
    clock.start();
    double played = -1.0; // seconds on clock when paplay started
    std::vector<double> arrived(static_cast<size_t>(sent.size()), -1.0);
    QString lastState;
    QString failure;

    auto *source = new vostrel::SoundCardSource(cable, &form);
    QObject::connect(source, &vostrel::LineSource::lineReceived, &form, [&](const QString &line) {
        // Appended at the end of the paste box; the window processes it.
        QTextCursor end(form.Text3->document());
        end.movePosition(QTextCursor::End);
        end.insertText((form.Text3->toPlainText().isEmpty() ? QString() : QStringLiteral("\n"))
                       + line);
        const double now = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
        const std::string normal = vostrel::normaliseLine(line.toStdString());
        for (qsizetype i = 0; i < sent.size(); ++i)
            if (arrived[static_cast<size_t>(i)] < 0.0
                && vostrel::normaliseLine(sent[i].toStdString()) == normal)
                arrived[static_cast<size_t>(i)] = now;
        std::printf("  line at %6.2f s: %s\n", now - played, qPrintable(line));
    });
    QObject::connect(source, &vostrel::LineSource::stateChanged, &form,
                     [&](const QString &state) { lastState = state; });
    QObject::connect(source, &vostrel::LineSource::failed, &form, [&](const QString &message) {
        failure = message;
        app.quit();
    });

    QProcess player;
    QObject::connect(&player, &QProcess::started, &form,
                     [&] { played = static_cast<double>(clock.nsecsElapsed()) * 1e-9; });
    QObject::connect(&player, &QProcess::finished, &form,
                     [&] { QTimer::singleShot(3000, &app, &QApplication::quit); });
    QObject::connect(&player, &QProcess::errorOccurred, &form, [&](QProcess::ProcessError) {
        failure = QStringLiteral("paplay could not be run: ") + player.errorString();
        app.quit();
    });

    source->start();
    // Listening first, then the recording plays into the cable.
    // paplay keeps its default playback buffer: shorter ones drop audio on a busy
    // machine. The latency measured includes that buffer, so it is an upper bound.
    QTimer::singleShot(2000, &form, [&] {
        player.start(QStringLiteral("paplay"), {QStringLiteral("--device=cw"), wav});
    });
    QTimer::singleShot(static_cast<int>((ends.back() + 30.0) * 1000), &app, &QApplication::quit);
    app.exec();
    source->stop();

    std::printf("sound card e2e: last state \"%s\"\n", qPrintable(lastState));
    if (!failure.isEmpty()) {
        std::printf("sound card e2e: FAILED: %s\n", qPrintable(failure));
        return 1;
    }

    // The values in the window are those of the frames sent.
    vostrel::FrameStore expected;
    expected.ProcessPaste(sent.join(QStringLiteral("\r\n")).toStdString());
    const vostrel::FrameStore &got = *form.module().store;
    bool ok = got.FrameCount() == expected.FrameCount();
    for (int n = 1; ok && n <= expected.FrameCount(); ++n)
        ok = got.Frames(n).Raw == expected.Frames(n).Raw
             && got.Frames(n).Value == expected.Frames(n).Value;
    std::printf("sound card e2e: %d of %d frames in the window, values %s\n", got.FrameCount(),
                expected.FrameCount(), ok ? "right" : "WRONG");

    double worst = 0.0;
    for (size_t i = 0; i < arrived.size(); ++i) {
        if (arrived[i] < 0.0) {
            std::printf("  frame %zu: never arrived\n", i + 1);
            ok = false;
            continue;
        }
        const double latency = arrived[i] - played - ends[i];
        worst = std::max(worst, latency);
        std::printf("  frame %zu: in the window %.3f s after its last character\n", i + 1, latency);
    }
    std::printf("sound card e2e: worst latency %.3f s (limit %.1f s)\n", worst, kLatencyLimitS);
    return ok && worst < kLatencyLimitS ? 0 : 1;
}
