// vostrel-cwgen: writes a test recording of beacon frames or any text as Morse
// audio, and prints the text it sent.

#include "cwgenerator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The caller picks the stream: a requested --help goes to stdout and ends with 0, a command line
// that cannot be used goes to stderr and ends with 2. The defaults named in the text are copies of
// those in CwSignal, KeyingProportions and main, so a change there needs one here.
void usage(std::FILE *to)
{
    // The text is itself the format string, with no arguments after it, so a percent sign added to
    // it must be doubled.
    std::fprintf(to,
                 "usage: vostrel-cwgen [options] OUTPUT.wav\n"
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
                 "  --pause S         seconds between lines (default 5)\n"
                 "A real transmitter and listener (times and lengths in seconds; options\n"
                 "with T may be given again):\n"
                 "  --keying D,G,DASH,CG,WG[ms]  dot, element gap, dash, character gap and\n"
                 "                    word gap in dots (default 1,1,3,3,7), or in ms with 'ms'\n"
                 "                    (the dot then sets the speed)\n"
                 "  --jitter PERCENT  each element and gap longer or shorter by up to this\n"
                 "  --hard-keying     no keying edges (key clicks)\n"
                 "  --phase-per-element  an oscillator keyed with the key: each element\n"
                 "                    starts at a phase of its own\n"
                 "  --carrier S       a carrier of S before each line, then a word gap\n"
                 "  --garble S        random short elements for S before each line\n"
                 "  --step T,HZ       the tone jumps by HZ at T\n"
                 "  --slide T,LEN,HZ_PER_S  the tone slides from T for LEN\n"
                 "  --dip T,LEN,DB    the tone dips DB deep from T for LEN\n"
                 "  --dash-dips DB,LEN[,N]  such a dip in the middle of every N-th dash\n"
                 "  --dips-anywhere   those dips anywhere within the dash\n"
                 "  --spin-fading PERIOD,DB  the tone fades DB deep and back every PERIOD\n"
                 "                    seconds (a tumbling satellite)\n"
                 "  --birdie HZ,DB    a steady carrier at HZ, DB over the keyed tone\n"
                 "  --squelch         silence but from a moment before each line to after it\n"
                 "The receiver and sound card, in this order:\n"
                 "  --agc RELEASE     an AGC recovering with this time constant\n"
                 "  --bandpass LOW,HIGH  an audio filter, Hz\n"
                 "  --gain DB         the volume\n"
                 "  --click T[,VALUE] one sample of VALUE (default 1: full scale) at T\n"
                 "  --static T,LEN    full-scale noise from T for LEN\n"
                 "  --clip DBFS       the sound card saturates at this level\n"
                 "  --bits N          the sound card's resolution (8: 256 levels)\n");
}

// Takes the text only if all of it is a number: "12x", an empty string and a leading blank or plus
// sign fail. The decimal point is a dot whatever the locale. "inf" and "nan" do parse, which is
// why list() tests for finite values itself. After a failure out may already be changed: "12x"
// leaves 12 in it.
bool number(const char *text, double &out)
{
    const char *end = text + std::strlen(text);
    auto [p, ec] = std::from_chars(text, end, out);
    return ec == std::errc() && p == end;
}

// Comma-separated numbers, from least to most of them.
bool numbers(const std::string &text, std::size_t least, std::size_t most, std::vector<double> &out)
{
    // The fields are appended as they are read, so after a false return out may hold those before
    // the bad one.
    out.clear();
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // For "3,0.5" the first field is one character from 0, the second runs from 2 to the end,
        // as a length of npos takes the rest. An empty field, as in "1,,2" or after a trailing
        // comma, is refused by number().
        const std::string field
            = text.substr(start, comma == std::string::npos ? comma : comma - start);
        double v = 0;
        if (!number(field.c_str(), v))
            return false;
        out.push_back(v);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out.size() >= least && out.size() <= most;
}

} // namespace

// Reads the options from left to right into one CwSignal, so a single-valued option given twice
// keeps its last value, while steps, slides, dips, carriers, clicks and bursts add up. Limits that
// depend on another option are tested after the loop, when the order no longer matters. Returns 0
// when the file is written, 1 when it cannot be, 2 for a bad command line.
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
        // Reads the argument after the option into out; low and high themselves are allowed. It
        // holds i by reference and steps over the argument it used, so the loop goes on at the
        // next option. A refused value ends the program here, so callers need no check.
        auto value = [&](double &out, double low, double high) {
            if (i + 1 >= argc || !number(argv[i + 1], out) || out < low || out > high) {
                std::fprintf(stderr, "vostrel-cwgen: %s needs a number from %g to %g\n",
                             arg.c_str(), low, high);
                std::exit(2);
            }
            ++i;
        };
        double seed = 1;
        // Filled by list() and new for each argument, so a branch reads its fields only after
        // calling list().
        std::vector<double> v;
        // A list of numbers: times and lengths (the first `times` fields) not
        // negative, every field finite unless anyLast lets the last be any float.
        // With inMs, a trailing "ms" is taken off and reported there.
        auto list = [&](std::size_t least, std::size_t most, std::size_t times, const char *form,
                        bool anyLast = false, bool *inMs = nullptr) {
            std::string text = i + 1 < argc ? argv[i + 1] : "";
            // The assignment within the condition is meant: *inMs is set to true or false either
            // way. "60,60,180,180,420ms" becomes five plain numbers with *inMs true.
            if (inMs && (*inMs = text.ends_with("ms")))
                text.resize(text.size() - 2);
            // The order counts: numbers() must succeed before v is examined, and then it has at
            // least `least` fields. With anyLast the last field escapes the finite test only if it
            // is not the sole one, so the T of a lone "--click T" must still be finite.
            const bool ok = i + 1 < argc && numbers(text, least, most, v)
                            && std::all_of(v.begin(), v.end() - (anyLast && v.size() > 1),
                                           [](double x) { return std::isfinite(x); })
                            && std::all_of(v.begin(), v.begin() + std::min(times, v.size()),
                                           [](double x) { return x >= 0; });
            if (!ok) {
                std::fprintf(stderr, "vostrel-cwgen: %s needs %s\n", arg.c_str(), form);
                std::exit(2);
            }
            ++i;
        };
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--frames") {
            value(frames, 1, 10000);
        } else if (arg == "--no-word-gaps") {
            wordGaps = false;
        } else if (arg == "--text" && i + 1 < argc) {
            // The next argument is taken as it is, even if it starts with a dash. A --text at the
            // very end fails the condition above and falls through to the usage error.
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
            // Noise has a flag of its own because 0 dB is a valid ratio and cannot stand for
            // "none".
            signal.noise = true;
        } else if (arg == "--rate") {
            value(signal.sampleRate, 8000, 192000);
        } else if (arg == "--seed") {
            value(seed, 0, 1e15);
            // Read as a double, but whole numbers up to 1e15 lie below 2^53 and so convert
            // exactly; a fraction is dropped.
            signal.seed = static_cast<std::uint64_t>(seed);
        } else if (arg == "--pause") {
            value(signal.pauseS, 0, 3600);
        } else if (arg == "--keying") {
            bool ms = false;
            list(5, 5, 5, "five lengths: dot, element gap, dash, character gap, word gap", false,
                 &ms);
            // list() lets zero through, but a zero dot would be divided by below, and no element
            // or gap may have zero length.
            if (std::any_of(v.begin(), v.end(), [](double x) { return !(x > 0 && x < 1e4); })) {
                std::fprintf(stderr, "vostrel-cwgen: --keying needs lengths above 0\n");
                return 2;
            }
            if (ms)
                signal.wpm = 1200.0 / v[0];
            // Milliseconds are turned into dots: 60,60,180,180,420 over 60 gives 1,1,3,3,7.
            // Lengths already in dots are divided by 1.
            const double unit = ms ? v[0] : 1.0;
            signal.keying = {v[0] / unit, v[1] / unit, v[2] / unit, v[3] / unit, v[4] / unit};
        } else if (arg == "--jitter") {
            value(signal.jitterPercent, 0, 50);
        } else if (arg == "--hard-keying") {
            signal.hardKeying = true;
        } else if (arg == "--phase-per-element") {
            signal.phasePerElement = true;
        } else if (arg == "--carrier" || arg == "--garble") {
            // Both options share one length and one kind of preamble, so the later of the two
            // wins.
            value(signal.preambleS, 0.01, 60);
            signal.preamble = arg == "--carrier" ? Preamble::Carrier : Preamble::Garble;
        } else if (arg == "--step") {
            // Only T must not be negative; a negative HZ is a jump downwards.
            list(2, 2, 1, "T,HZ");
            signal.toneSteps.push_back({v[0], v[1]});
        } else if (arg == "--slide") {
            list(3, 3, 2, "T,LEN,HZ_PER_S");
            signal.toneSlides.push_back({v[0], v[1], v[2]});
        } else if (arg == "--dip") {
            list(3, 3, 3, "T,LEN,DB");
            signal.dips.push_back({v[0], v[1], v[2]});
        } else if (arg == "--dash-dips") {
            list(2, 3, 3, "DB,LEN[,N]");
            signal.dashDips = {v[0], v[1], v.size() > 2 ? std::max(1, static_cast<int>(v[2])) : 1};
        } else if (arg == "--dips-anywhere") {
            signal.dashDips.anywhere = true;
        } else if (arg == "--spin-fading") {
            list(2, 2, 2, "PERIOD,DB");
            signal.spinFading = {v[0], v[1]};
        } else if (arg == "--squelch") {
            signal.squelch = true;
        } else if (arg == "--birdie") {
            list(2, 2, 1, "HZ,DB");
            if (!(v[0] > 0 && std::abs(v[1]) <= 60)) {
                std::fprintf(stderr, "vostrel-cwgen: --birdie needs HZ above 0, DB within +-60\n");
                return 2;
            }
            signal.carriers.push_back({v[0], v[1]});
        } else if (arg == "--agc") {
            value(signal.receiver.agcReleaseS, 0.001, 60);
        } else if (arg == "--bandpass") {
            list(2, 2, 2, "LOW,HIGH in Hz");
            signal.receiver.bandLowHz = v[0];
            signal.receiver.bandHighHz = v[1];
        } else if (arg == "--gain") {
            value(signal.receiver.gainDb, -120, 60);
        } else if (arg == "--click") {
            // VALUE may be infinite or not a number, to put such a sample into the audio.
            list(1, 2, 1, "T[,VALUE]", true);
            signal.receiver.clicks.push_back({v[0], v.size() > 1 ? v[1] : 1.0});
        } else if (arg == "--static") {
            list(2, 2, 2, "T,LEN");
            signal.receiver.bursts.push_back({v[0], v[1]});
        } else if (arg == "--clip") {
            double dbfs = 0;
            value(dbfs, -120, 0);
            signal.receiver.clipDbfs = dbfs;
        } else if (arg == "--bits") {
            double bits = 0;
            value(bits, 2, 24);
            // value() fills a double, hence the local; the cast drops a fraction, so 8.9 gives 8.
            signal.receiver.bits = static_cast<int>(bits);
        } else if (!arg.empty() && arg[0] != '-' && output.empty()) {
            // The first argument without a dash is the output; a second one, or an unknown option,
            // ends in the usage error below.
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
    const ReceiverConditions &receiver = signal.receiver;
    // Tested only now because --rate may follow --birdie: at 8000 Hz a carrier must lie below
    // 4000.
    for (const SteadyCarrier &c : signal.carriers) {
        if (!(c.hz < signal.sampleRate / 2)) {
            std::fprintf(stderr, "vostrel-cwgen: --birdie needs HZ below half the rate\n");
            return 2;
        }
    }
    if (receiver.bandHighHz > 0
        && !(receiver.bandLowHz > 0 && receiver.bandLowHz < receiver.bandHighHz
             && receiver.bandHighHz < signal.sampleRate / 2)) {
        std::fprintf(stderr, "vostrel-cwgen: --bandpass needs 0 < LOW < HIGH < half the rate\n");
        return 2;
    }
    if (text.empty()) {
        // The frames get a generator of their own, seeded with a value derived from the seed (1
        // becomes 0x5eec), so the same seed and options give the same text.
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
    // Printed only once the file is written, so stdout stays empty after a failure.
    for (const std::string &line : text)
        std::cout << line << '\n';
    return 0;
}
