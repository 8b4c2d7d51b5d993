// vostrel-decode's throughput on a large mixed text, input from a file, output to /dev/null.

#include "decodecli.h"
#include "framefixtures.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include <fcntl.h>
#include <unistd.h>

namespace fx = vostrel::fixtures;

namespace {

// About 100 MB as a listener's log holds it: frames as received (lower case,
// grouped by ear) and normalised, noise, damaged frames, empty lines, with CR LF,
// LF and CR line ends mixed.
std::string mixedText100MB()
{
    std::mt19937 rng(7);
    const char *ends[] = {"\r\n", "\n", "\r"};
    const std::string noise = "VVV VVV DE CAS2T CAS2T = TLM = K";
    std::string text;
    text.reserve(101 << 20);
    int i = 0;
    while (text.size() < (100u << 20)) {
        switch (rng() % 6) {
        case 0:
            text += noise;
            break;
        case 1:
            text += fx::numberedFrame(++i).substr(0, 45);
            break;
        case 2:
            break;
        case 3:
            text += fx::kExampleLine;
            break;
        default:
            text += fx::numberedFrame(++i);
            break;
        }
        text += ends[rng() % 3];
    }
    return text;
}

void BM_DecodeCli100MB(benchmark::State &state)
{
    char path[] = "/tmp/vostrel_bench_XXXXXX";
    const int fd = ::mkstemp(path);
    const std::string text = mixedText100MB();
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        state.SkipWithError("cannot write the input file");
        return;
    }
    ::close(fd);
    const int devNull = ::open("/dev/null", O_WRONLY);
    for (auto _ : state) {
        if (vostrel::runDecodeCommand({path}, {0, devNull, 2}) != 0)
            state.SkipWithError("the command failed");
    }
    ::close(devNull);
    ::unlink(path);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeCli100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
