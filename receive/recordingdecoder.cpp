#include "recordingdecoder.h"

#include "audiofilereader.h"
#include "audiolines.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace vostrel {

namespace {

constexpr size_t kBlockSamples = 8192;
constexpr std::streamsize kSniffBytes = 64;

// Why the file at path is no recording the reader takes, or empty when it may be one.
std::string sniff(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return "it cannot be opened";
    std::array<unsigned char, kSniffBytes> head{};
    file.read(reinterpret_cast<char *>(head.data()), kSniffBytes);
    const auto got = static_cast<size_t>(file.gcount());
    if (got == 0)
        return "it is empty";
    if (!cw::looksLikeRecording(std::span<const unsigned char>(head.data(), got)))
        return "it is not audio (WAV, FLAC or OGG)";
    return {};
}

} // namespace

RecordingDecoder::RecordingDecoder(QObject *parent) : RecordingDecoder(cwDecoderFactory(), parent)
{
}

RecordingDecoder::RecordingDecoder(AudioDecoderFactory decoder, QObject *parent)
    : QObject(parent), m_decoderFactory(std::move(decoder))
{
}

RecordingDecoder::~RecordingDecoder()
{
    m_cancel = true;
    join();
}

void RecordingDecoder::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void RecordingDecoder::start(const QString &path)
{
    join(); // a finished run's thread
    m_cancel = false;
    m_thread = std::thread([this, path] { run(path); });
}

void RecordingDecoder::cancel()
{
    m_cancel = true;
}

// On the decoding thread; results go back to the object's thread as queued
// calls, dropped if the object is gone by then.
void RecordingDecoder::run(const QString &path)
{
    const auto report = [this](auto call) {
        QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
    };
    // The last report ends the decoding thread. A cancel that came before the
    // object heard of the end still counts: the user asked for nothing.
    const auto conclude = [&](std::function<void()> outcome) {
        report([this, outcome = std::move(outcome)] {
            join();
            if (m_cancel)
                emit cancelled();
            else
                outcome();
        });
    };
    const auto refuse = [&](const std::string &reason) {
        const QString message = QStringLiteral("%1 is not a readable recording: %2")
                                    .arg(path, QString::fromStdString(reason));
        conclude([this, message] { emit failed(message); });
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
    AudioLines chain(rate, m_decoderFactory);
    std::vector<TimedLine> lines;

    std::vector<float> block(kBlockSamples);
    std::int64_t done = 0;
    int shown = -1;
    for (;;) {
        if (m_cancel) {
            conclude([this] { emit cancelled(); });
            return;
        }
        const std::ptrdiff_t got = reader.read(block);
        if (got < 0)
            return refuse(reader.error());
        if (got == 0)
            break;
        chain.process(std::span<const float>(block.data(), static_cast<size_t>(got)), lines);
        done += got;
        const int percent
            = total > 0 ? static_cast<int>(std::min<std::int64_t>(done * 100 / total, 100)) : 0;
        if (percent != shown) {
            shown = percent;
            report([this, percent] { emit progress(percent); });
        }
    }
    if (done == 0)
        return refuse("it holds no audio");
    chain.finish(lines);

    QStringList out;
    out.reserve(static_cast<qsizetype>(lines.size()));
    for (const TimedLine &line : lines)
        out.push_back(
            QString::fromUtf8(line.text.data(), static_cast<qsizetype>(line.text.size())));
    const QString joined = out.join(QStringLiteral("\r\n"));
    conclude([this, joined] { emit finished(joined); });
}

} // namespace vostrel
