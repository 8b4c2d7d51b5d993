/*
 * Turns a sound file into text in one pass on a background task: its first bytes are checked, the
 * reader opens it, and blocks of samples run through an AudioLines chain that gathers timed lines.
 * Progress goes out through the job while this runs, but the result does not: run() returns a
 * closure that emits finished or failed. A cancelled run returns an empty outcome instead.
 */
#include "recordingdecoder.h"

#include "audiofilereader.h"
#include "audiolines.h"
#include "linetime.h"
#include "recordingname.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vostrel {

namespace {

constexpr size_t kBlockSamples = 8192;
constexpr std::streamsize kSniffBytes = 64;

// Why the file at path is no recording the reader takes, or empty when it may be one.
std::string sniff(const std::string &path)
{
    // Only files are read: opening a pipe waits for a writer that may never
    // come, and a device never ends.
    std::error_code error;
    // With an error_code a failed lookup does not throw. A path that does not exist passes both
    // tests below and is refused when the open fails.
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::is_directory(status))
        return "it is a folder";
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return "it is a pipe or a device, not a file";
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return "it cannot be opened";
    std::array<unsigned char, kSniffBytes> head{};
    file.read(reinterpret_cast<char *>(head.data()), kSniffBytes);
    // A file shorter than 64 bytes puts the stream in a failed state, yet gcount() still tells how
    // much came. The checks below get just those bytes, not the zeros behind them.
    const auto got = static_cast<size_t>(file.gcount());
    if (got == 0)
        return "it is empty";
    if (cw::looksLikeUtf16(std::span<const unsigned char>(head.data(), got)))
        return "it is UTF-16 text, not audio";
    if (!cw::looksLikeRecording(std::span<const unsigned char>(head.data(), got)))
        return "it is not audio (WAV, FLAC or OGG)";
    return {};
}

} // namespace

RecordingDecoder::RecordingDecoder(QObject *parent)
    : RecordingDecoder(cwDecoderFactory(cw::CwDecoder::Pace::Recording), parent)
{
}

RecordingDecoder::RecordingDecoder(AudioDecoderFactory decoder, QObject *parent)
    : QObject(parent), m_decoderFactory(std::move(decoder)), m_task(new BackgroundTask(this))
{
    connect(m_task, &BackgroundTask::progress, this, &RecordingDecoder::progress);
    connect(m_task, &BackgroundTask::cancelled, this, &RecordingDecoder::cancelled);
}

void RecordingDecoder::start(const QString &path)
{
    // The factory is copied while start() runs, so the job needs no member of this object to
    // decode.
    m_task->start([this, path, factory = m_decoderFactory](BackgroundTask::Job &job) {
        return run(path, factory, job);
    });
}

void RecordingDecoder::cancel()
{
    m_task->cancel();
}

BackgroundTask::Outcome RecordingDecoder::run(const QString &path,
                                              const AudioDecoderFactory &decoderFactory,
                                              BackgroundTask::Job &job)
{
    const auto refuse = [&](const std::string &reason) -> BackgroundTask::Outcome {
        const QString message = QStringLiteral("%1 is not a readable recording: %2")
                                    .arg(path, QString::fromStdString(reason));
        return [this, message] { emit failed(message); };
    };

    const std::string file = QFile::encodeName(path).toStdString();
    if (const std::string why = sniff(file); !why.empty())
        return refuse(why);
    cw::AudioFileReader reader;
    if (!reader.open(file))
        return refuse(reader.error());

    const double rate = reader.sampleRate();
    if (!decodableRate(rate))
        return refuse("its rate of " + std::to_string(std::lround(rate))
                      + " samples a second is outside 8000 to 192000");
    const std::int64_t total = reader.frames();
    AudioLines chain(rate, decoderFactory);
    std::vector<TimedLine> lines;

    std::vector<float> block(kBlockSamples);
    std::int64_t done = 0;
    for (;;) {
        // Asked before each block, so a cancel waits for one block at most. Lines gathered so far
        // are dropped.
        if (job.cancelled())
            return {};
        const std::ptrdiff_t got = reader.read(block);
        // A read error midway refuses the whole file, even when earlier blocks gave lines.
        if (got < 0)
            return refuse(reader.error());
        if (got == 0)
            break;
        chain.process(std::span<const float>(block.data(), static_cast<size_t>(got)), lines);
        done += got;
        // With a total of 100000, a full first block gives 8192 * 100 / 100000 = 8. An unknown
        // length (0 or less) keeps it at 0, and the cap holds when more arrives than the total
        // said.
        const int percent
            = total > 0 ? static_cast<int>(std::min<std::int64_t>(done * 100 / total, 100)) : 0;
        job.progress(percent);
    }
    // A file can pass the checks and open, and still give no sample.
    if (done == 0)
        return refuse("it holds no audio");
    chain.finish(lines);

    // Each line after its time line, as vostrel-decode gives them: the offset
    // of its end, and its UTC time when the file's name tells the start.
    const std::optional<std::int64_t> startUtcMs = recordingStartFromName(file);
    QStringList out;
    out.reserve(2 * static_cast<qsizetype>(lines.size()));
    for (const TimedLine &line : lines) {
        out.push_back(
            QString::fromStdString(timeLineText(recordingLineTime(line.endS, startUtcMs))));
        out.push_back(
            QString::fromUtf8(line.text.data(), static_cast<qsizetype>(line.text.size())));
    }
    // CR LF stands between entries, with none after the last. A recording without a decoded line
    // ends in finished with an empty text, not in failed.
    const QString joined = out.join(QStringLiteral("\r\n"));
    return [this, joined] { emit finished(joined); };
}

} // namespace vostrel
