// vostrel_cwbench: the CW decoder's accuracy table. Each row generates beacon
// frames at 22 wpm (unless the row says otherwise) with fixed seeds, decodes
// the audio in memory and prints the character error rate, the frames decoded
// exactly and the decoding speed.
//   vostrel_cwbench            20 frames per row
//   vostrel_cwbench --short    3 frames per row, for scripts/test
//   vostrel_cwbench --frames N --row NAME

#include "cwdecoder.h"
#include "cwgenerator.h"
#include "cwscore.h"
#include "framelayout.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace vostrel::cw;

struct Row
{
    const char *name;
    const char *target;
    CwSignal signal;
};

CwSignal make(double snr, bool noise = true, double wpm = 22, double toneHz = 1000)
{
    CwSignal s;
    s.noise = noise;
    s.snrDb = snr;
    s.wpm = wpm;
    s.toneHz = toneHz;
    return s;
}

std::vector<Row> rows()
{
    CwSignal drift = make(-6);
    drift.driftHzPerS = 50;
    drift.fadingDb = 6;
    return {
        {"no noise", "all exact", make(0, false)},
        {"+10 dB", "all exact", make(10)},
        {"0 dB", "all exact", make(0)},
        {"-5 dB", ">= 95 % exact", make(-5)},
        {"-10 dB", "CER <= 2 %", make(-10)},
        {"-13 dB", "CER <= 2 % (goal)", make(-13)},
        {"-6 dB, drift 50 Hz/s, fading 6 dB", "CER <= 2 %", drift},
        {"12 wpm, 0 dB", "all exact", make(0, true, 12)},
        {"35 wpm, 0 dB", "all exact", make(0, true, 35)},
        {"tone 300 Hz, 0 dB", "all exact", make(0, true, 22, 300)},
        {"tone 2800 Hz, 0 dB", "all exact", make(0, true, 22, 2800)},
    };
}

} // namespace

int main(int argc, char **argv)
{
    int frames = 20;
    std::string only;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0)
            frames = 3;
        else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            frames = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--row") == 0 && i + 1 < argc)
            only = argv[++i];
        else if (std::strcmp(argv[i], "--verbose") == 0)
            verbose = true;
        else {
            std::fprintf(
                stderr, "usage: vostrel_cwbench [--short] [--frames N] [--row NAME] [--verbose]\n");
            return 2;
        }
    }
    std::printf("%-36s %-20s %8s %8s %6s %9s\n", "condition", "target", "CER %", "exact", "wpm",
                "x real");
    int seed = 0;
    for (const Row &row : rows()) {
        ++seed;
        if (!only.empty() && only != row.name)
            continue;
        CwSignal signal = row.signal;
        signal.seed = static_cast<std::uint64_t>(1000 + seed);
        std::mt19937_64 rng(signal.seed);
        std::vector<std::string> sent;
        for (int f = 0; f < frames; ++f)
            sent.push_back(randomBeaconFrame(rng, f % 2 == 0));
        CwGenerator generator(signal, sent);
        std::vector<float> audio(static_cast<std::size_t>(generator.totalSamples()));
        audio.resize(generator.render(audio));

        std::string decoded;
        double wpm = 0;
        const auto t0 = std::chrono::steady_clock::now();
        {
            CwDecoder decoder(
                signal.sampleRate, [&decoded](std::string_view t) { decoded += t; },
                vostrel::frameGrammar());
            for (std::size_t at = 0; at < audio.size(); at += 4096) {
                decoder.process(std::span<const float>(audio).subspan(
                    at, std::min<std::size_t>(4096, audio.size() - at)));
                wpm = decoder.status().wpm > 0 ? decoder.status().wpm : wpm;
            }
            decoder.finish();
        }
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const CwScore score = scoreDecoding(sent, decoded);
        std::printf("%-36s %-20s %8.2f %5d/%-2d %6.1f %9.0f\n", row.name, row.target,
                    100 * score.characterErrorRate, score.exactLines, frames, wpm,
                    static_cast<double>(audio.size()) / signal.sampleRate / seconds);
        if (verbose) {
            for (const std::string &s : sent)
                std::printf("  sent  %s\n", s.c_str());
            std::printf("  heard\n%s", decoded.c_str());
        }
        std::fflush(stdout);
    }
    return 0;
}
