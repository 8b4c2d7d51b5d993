// vostrel-cwgen: writes a test recording of beacon frames or any text as Morse
// audio, and prints the text it sent.

#include "cwgenerator.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

void usage(std::FILE *to)
{
    std::fprintf(to, "usage: vostrel-cwgen [options] OUTPUT.wav\n"
                     "Writes beacon frames (or --text) as Morse audio to a WAV file and prints\n"
                     "the lines sent.\n"
                     "  --frames N        random beacon frames (default 3)\n"
                     "  --no-word-gaps    send frames without word gaps\n"
                     "  --text TEXT       send TEXT instead (may be given again: one line each)\n"
                     "  --wpm W           speed, words per minute (default 22)\n"
                     "  --tone HZ         tone (default 1000)\n"
                     "  --drift HZ_PER_S  drift, bouncing within +-500 Hz (default 0)\n"
                     "  --fading DB       slow fading of +-DB (default 0)\n"
                     "  --snr DB          noise: keyed tone over noise in 2500 Hz (default none)\n"
                     "  --rate HZ         sample rate (default 48000)\n"
                     "  --seed N          random seed (default 1)\n"
                     "  --pause S         seconds between lines (default 5)\n");
}

bool number(const char *text, double &out)
{
    const char *end = text + std::strlen(text);
    auto [p, ec] = std::from_chars(text, end, out);
    return ec == std::errc() && p == end;
}

} // namespace

int main(int argc, char **argv)
{
    using namespace vostrel::cw;
    CwSignal signal;
    double frames = 3;
    bool wordGaps = true;
    std::vector<std::string> text;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](double &out, double low, double high) {
            if (i + 1 >= argc || !number(argv[i + 1], out) || out < low || out > high) {
                std::fprintf(stderr, "vostrel-cwgen: %s needs a number from %g to %g\n",
                             arg.c_str(), low, high);
                std::exit(2);
            }
            ++i;
        };
        double seed = 1;
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--frames") {
            value(frames, 1, 10000);
        } else if (arg == "--no-word-gaps") {
            wordGaps = false;
        } else if (arg == "--text" && i + 1 < argc) {
            text.emplace_back(argv[++i]);
        } else if (arg == "--wpm") {
            value(signal.wpm, 5, 60);
        } else if (arg == "--tone") {
            value(signal.toneHz, 100, 4000);
        } else if (arg == "--drift") {
            value(signal.driftHzPerS, 0, 1000);
        } else if (arg == "--fading") {
            value(signal.fadingDb, 0, 40);
        } else if (arg == "--snr") {
            value(signal.snrDb, -40, 60);
            signal.noise = true;
        } else if (arg == "--rate") {
            value(signal.sampleRate, 8000, 192000);
        } else if (arg == "--seed") {
            value(seed, 0, 1e15);
            signal.seed = static_cast<std::uint64_t>(seed);
        } else if (arg == "--pause") {
            value(signal.pauseS, 0, 3600);
        } else if (!arg.empty() && arg[0] != '-' && output.empty()) {
            output = arg;
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (output.empty()) {
        usage(stderr);
        return 2;
    }
    if (text.empty()) {
        std::mt19937_64 rng(signal.seed ^ 0x5eedULL);
        for (int f = 0; f < static_cast<int>(frames); ++f)
            text.push_back(randomBeaconFrame(rng, wordGaps));
    }
    CwGenerator generator(signal, text);
    std::string error;
    if (!generator.writeWav(output, error)) {
        std::fprintf(stderr, "vostrel-cwgen: cannot write %s: %s\n", output.c_str(), error.c_str());
        return 1;
    }
    for (const std::string &line : text)
        std::cout << line << '\n';
    return 0;
}
