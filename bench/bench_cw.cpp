// The CW decoder's speed on a recording: a 10-minute 48 kHz mono OGG Vorbis
// file of beacon frames at 0 dB, read and decoded to lines as vostrel-decode
// and the window do it. The file is written once into a temporary folder.

#include "audiofilereader.h"
#include "audiolines.h"
#include "cwgenerator.h"

#include <benchmark/benchmark.h>

#include <sndfile.h>

#include <QTemporaryDir>

#include <memory>

namespace {

using namespace vostrel::cw;

constexpr double recordingS = 600.0;

// The recording's path; empty when it could not be written.
const std::string &tenMinuteRecording()
{
    static QTemporaryDir dir;
    static const std::string path = [] {
        const std::string p = dir.filePath("tenminutes.ogg").toStdString();
        CwSignal signal;
        signal.noise = true;
        signal.snrDb = 0;
        signal.seed = 10;
        std::mt19937_64 rng(10);
        std::vector<std::string> lines;
        for (int i = 0; i < 19; ++i) // 19 frames with their pauses: about 10 minutes
            lines.push_back(randomBeaconFrame(rng, i % 2 == 0));
        CwGenerator generator(signal, lines);
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 1;
        info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        SNDFILE *file = sf_open(p.c_str(), SFM_WRITE, &info);
        if (!file)
            return std::string();
        std::vector<float> block(1 << 16);
        std::int64_t written = 0;
        const auto total = static_cast<std::int64_t>(recordingS * 48000);
        while (written < total) {
            std::size_t n = generator.render(block);
            if (n == 0) { // pad with the noise-free end: the length is what counts
                std::fill(block.begin(), block.end(), 0.0f);
                n = block.size();
            }
            n = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(n), total - written));
            sf_writef_float(file, block.data(), static_cast<sf_count_t>(n));
            written += static_cast<std::int64_t>(n);
        }
        sf_close(file);
        return p;
    }();
    return path;
}

void BM_DecodeRecording10Min(benchmark::State &state)
{
    const std::string &path = tenMinuteRecording();
    if (path.empty()) {
        state.SkipWithError("cannot write the recording");
        return;
    }
    std::size_t characters = 0;
    for (auto _ : state) {
        AudioFileReader reader;
        if (!reader.open(path)) {
            state.SkipWithError(reader.error().c_str());
            return;
        }
        vostrel::AudioLines chain(reader.sampleRate());
        std::vector<vostrel::TimedLine> lines;
        std::vector<float> block(1 << 16);
        for (std::ptrdiff_t n; (n = reader.read(block)) > 0;)
            chain.process(std::span<const float>(block).first(static_cast<std::size_t>(n)), lines);
        chain.finish(lines);
        characters = 0;
        for (const vostrel::TimedLine &line : lines)
            characters += line.text.size();
    }
    state.counters["characters"] = static_cast<double>(characters);
    // Seconds of recording per second of decoding: "times faster than real time".
    state.counters["x_realtime"]
        = benchmark::Counter(recordingS, benchmark::Counter::kIsIterationInvariantRate);
}
// Rates per second of CPU time: one core, whatever else the machine runs.
BENCHMARK(BM_DecodeRecording10Min)->Unit(benchmark::kMillisecond);

} // namespace
