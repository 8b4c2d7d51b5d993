// Paste processing throughput.

#include "framefixtures.h"
#include "framestore.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace fx = vostrel::fixtures;

namespace {

// 1000 frame lines, each followed by one other line: noise, a header or an empty line.
std::string mixedPaste1000()
{
    // The empty string is one of the four on purpose: i % 4 is 0 for i = 4, 8 and so on, so every
    // fourth frame is followed by a blank line.
    const char *others[]
        = {"", "CAS2T DE QX9QX = BEACON = K", "ftft a4t 7 0 3 damaged",
           "cas2t ftft a4t d1u d0e e0t e1u atb u6t v4e 1u3 0ae 1ad 0t6 1v7 auve bdnt"};
    std::string text;
    for (int i = 1; i <= 1000; ++i) {
        text += fx::numberedFrame(i) + "\r\n";
        // One operand of + must be a std::string; two char pointers cannot be added.
        text += std::string(others[i % 4]) + "\r\n";
    }
    return text;
}

// About 10 MB of frames, damaged frames, noise and a few 1 MB lines without a break.
std::string mixedPaste10MB()
{
    // The fixed seed gives the same text on every run, so timings can be compared.
    std::mt19937 rng(42);
    std::string text;
    // Room for the last line, which may end past the 10 MB mark, without a reallocation.
    text.reserve(11 << 20);
    const std::string noise = "VVV VVV DE CAS2T CAS2T = TLM = K ";
    // These three lines count towards the 10 MB, so the loop below adds only about 7 MB.
    for (int big = 0; big < 3; ++big)
        text += std::string(1 << 20, static_cast<char>('A' + big)) + "\r\n";
    int i = 0;
    while (text.size() < (10u << 20)) {
        // Of 8 draws on average 2 give noise, 1 a cut frame, 1 an empty line and 4 the example
        // line.
        switch (rng() % 8) {
        case 0:
        case 1:
            text += noise + noise;
            break;
        case 2:
            text += fx::numberedFrame(++i).substr(0, 50);
            break;
        case 3:
            // Nothing is added here; the line end after the switch makes the empty line.
            text += "";
            break;
        default:
            text += fx::kExampleLine;
            break;
        }
        text += "\r\n";
    }
    return text;
}

void BM_ProcessPaste1000(benchmark::State &state)
{
    const std::string text = mixedPaste1000();
    // Built once, outside the timed loop: each pass works on the store as the pass before left it.
    auto store = std::make_unique<vostrel::FrameStore>();
    for (auto _ : state)
        benchmark::DoNotOptimize(store->ProcessPaste(text));
    // Iterations times the size of one paste, from which the library reports bytes per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ProcessPaste1000)->Unit(benchmark::kMicrosecond);

// A day's station log of 1000 frames: each after its time line, as the box
// holds received lines.
void BM_ProcessPasteStationLog1000(benchmark::State &state)
{
    // The text is complete before the loop starts, so building it is not timed.
    std::string text;
    for (int i = 1; i <= 1000; ++i)
        text += "# 2026-12-13T05:32:51.4Z sound card 812 Hz 22 wpm 14 dB\r\n" + fx::numberedFrame(i)
                + "\r\n";
    auto store = std::make_unique<vostrel::FrameStore>();
    for (auto _ : state)
        benchmark::DoNotOptimize(store->ProcessPaste(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ProcessPasteStationLog1000)->Unit(benchmark::kMicrosecond);

void BM_ProcessPaste10MB(benchmark::State &state)
{
    const std::string text = mixedPaste10MB();
    auto store = std::make_unique<vostrel::FrameStore>();
    for (auto _ : state)
        benchmark::DoNotOptimize(store->ProcessPaste(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ProcessPaste10MB)->Unit(benchmark::kMillisecond);

} // namespace
