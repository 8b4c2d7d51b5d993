// vostrel_cwbench: the CW decoder's accuracy tables. Each row generates beacon
// frames at 22 wpm and 1000 Hz, 0 dB (unless the row says otherwise) from
// its own seed, decodes the audio in memory to lines as every audio path
// does, and prints the characters sent, the errors (edit distance), the
// character error rate with its 95 % interval (Wilson score), the frames
// decoded exactly and the decoding speed. Rows with clicks or static bursts
// also give the frames exact that none comes near ("outside"), and the same
// for the same audio decoded without them ("no bursts").
//
// Two fixed seed sets: tune on "tuning", report on "heldout", which no
// tuning looks at. The tuning seeds are the ones the table always had.
//   vostrel_cwbench                      20 frames a row, held-out seeds
//   vostrel_cwbench --seeds tuning       the seeds to tune on
//   vostrel_cwbench --short              3 frames a row (receiver conditions: 1),
//                                        for scripts/test
//   vostrel_cwbench --frames N --row NAME --table NAME --verbose
//   vostrel_cwbench --seed-base N        other seeds (N + row number), to tune on

#include "audiolines.h"
#include "cwgenerator.h"
#include "cwscore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace vostrel::cw;

constexpr std::uint64_t tuningSeedBase = 1000;
constexpr std::uint64_t heldOutSeedBase = 7000;
constexpr std::uint64_t rowIds = 100; // a row's id is under this
// Events (retunes, clicks, static) are drawn from the row's seed too, with
// this salt, over the whole recording.
constexpr std::uint64_t eventSeedSalt = 0xe7e47ULL;

// The volume of the click and static rows: the tone 30 dB under what the
// generator makes, about 50 dB under full scale at 0 dB.
constexpr double quietDb = -30.0;
constexpr double quietCleanDb = -49.0; // a clean tone is made at -1 dBFS

const char *const steadyTable = "noise, speed and tone";
const char *const receiverTable = "receiver conditions";

// Timed events of a row, placed once the length of the recording is known.
using Events = void (*)(CwSignal &, std::mt19937_64 &, double untilS);

struct Row
{
    int id; // the row's seeds: a seed set's base plus this; never reused
    const char *table;
    const char *name;
    const char *target;
    CwSignal signal;
    Events events = nullptr;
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

// A listener retuning by hand: steps of 30 to 100 Hz, every 5 to 9 s, up or
// down so the tone stays near where it began.
void smallSteps(CwSignal &s, std::mt19937_64 &rng, double untilS)
{
    std::uniform_real_distribution<double> size(30, 100), gap(5, 9);
    double offset = 0;
    for (double t = gap(rng); t < untilS; t += gap(rng)) {
        const double hz = offset > 0 ? -size(rng) : size(rng);
        s.toneSteps.push_back({t, hz});
        offset += hz;
    }
}

// A jump of 300 Hz every 15 to 25 s, up and back down.
void largeSteps(CwSignal &s, std::mt19937_64 &rng, double untilS)
{
    std::uniform_real_distribution<double> gap(15, 25);
    double hz = 300;
    for (double t = gap(rng); t < untilS; t += gap(rng), hz = -hz)
        s.toneSteps.push_back({t, hz});
}

// A slide of 150 Hz/s for 2 s every 15 to 25 s, up and back down.
void slides(CwSignal &s, std::mt19937_64 &rng, double untilS)
{
    std::uniform_real_distribution<double> gap(15, 25);
    double rate = 150;
    for (double t = gap(rng); t < untilS; t += gap(rng), rate = -rate)
        s.toneSlides.push_back({t, 2, rate});
}

// The first click or burst in the lead-in, before the decoder has heard the
// tone, then one every 80 to 120 s: about one frame in two meets one.
constexpr double firstBurstS = 0.5;

void clicks(CwSignal &s, std::mt19937_64 &rng, double untilS)
{
    std::uniform_real_distribution<double> gap(80, 120);
    for (double t = firstBurstS; t < untilS; t += gap(rng))
        s.receiver.clicks.push_back({t, 1.0});
}

void staticBursts(CwSignal &s, std::mt19937_64 &rng, double untilS)
{
    std::uniform_real_distribution<double> gap(80, 120);
    for (double t = firstBurstS - 0.1; t < untilS; t += gap(rng))
        s.receiver.bursts.push_back({t, 0.1});
}

std::vector<Row> rows()
{
    CwSignal phases = make(-10);
    phases.phasePerElement = true;
    CwSignal drift = make(-6);
    drift.driftHzPerS = 50;
    drift.fadingDb = 6;
    std::vector<Row> table{
        {1, steadyTable, "no noise", "all exact", make(0, false)},
        {2, steadyTable, "+10 dB", "all exact", make(10)},
        {3, steadyTable, "0 dB", "all exact", make(0)},
        {4, steadyTable, "-5 dB", "all exact", make(-5)},
        {5, steadyTable, "-10 dB", "CER <= 2 %", make(-10)},
        {6, steadyTable, "-13 dB", "CER <= 5 %", make(-13)},
        {48, steadyTable, "-10 dB, a new phase each element", "CER <= 2 %", phases},
        {7, steadyTable, "-6 dB, drift 50 Hz/s, fading 6 dB", "CER <= 2 %", drift},
        {8, steadyTable, "12 wpm, 0 dB", "all exact", make(0, true, 12)},
        {9, steadyTable, "35 wpm, 0 dB", "all exact", make(0, true, 35)},
        {10, steadyTable, "tone 300 Hz, 0 dB", "all exact", make(0, true, 22, 300)},
        {11, steadyTable, "tone 2800 Hz, 0 dB", "all exact", make(0, true, 22, 2800)},
    };

    const char *const target = "CER <= 2 %";
    const char *const outside = "exact outside bursts";
    auto add = [&](int id, const char *name, CwSignal s, Events events = nullptr,
                   const char *rowTarget = nullptr) {
        table.push_back({id, receiverTable, name, rowTarget ? rowTarget : target, s, events});
    };
    CwSignal s = make(0);
    s.wpm = 1200.0 / 48; // keyed in ms: a dot of 48 ms
    s.keying = {1, 72.0 / 48, 170.0 / 48, 256.0 / 48, 680.0 / 48};
    add(12, "beacon keying 48/72/170/256/680 ms", s);
    // A keyer's weight lengthens the elements by what it takes from the gaps.
    s = make(0);
    s.keying = {1.3, 0.7, 3.3, 2.7, 6.7};
    add(13, "heavy keying: dot 1.3, dash 3.3, gaps 0.7/2.7/6.7", s);
    s = make(0);
    s.keying = {0.8, 1.2, 2.8, 3.2, 7.2};
    add(14, "light keying: dot 0.8, dash 2.8, gaps 1.2/3.2/7.2", s);
    // The same fast and weaker: the grid must not settle at twice the dot.
    s = make(-3, true, 30);
    s.keying = {0.8, 1.2, 2.8, 3.2, 7.2};
    add(49, "light keying at 30 wpm, -3 dB", s);
    s = make(0);
    s.keying = {1, 1, 4, 3, 7};
    add(36, "dash of 4 dots", s);
    s = make(0);
    s.keying = {1, 1, 2.5, 3, 7};
    add(37, "dash of 2.5 dots", s);
    s = make(11, true, 15);
    s.jitterPercent = 5;
    s.hardKeying = true;
    add(15, "15 wpm, jitter 5 %, hard keying, +11 dB", s);
    s = make(0);
    s.jitterPercent = 10;
    add(16, "jitter 10 %", s);
    s = make(0);
    s.hardKeying = true;
    add(17, "hard keying (key clicks)", s);
    s = make(0);
    s.preamble = Preamble::Carrier;
    s.preambleS = 1.17;
    add(18, "carrier 1.17 s before each frame", s);
    s = make(0);
    s.preamble = Preamble::Garble;
    s.preambleS = 1.0;
    add(19, "garble 1 s before each frame", s);
    add(20, "tone steps of 30-100 Hz every 5-9 s", make(0), smallSteps);
    add(21, "tone steps of 300 Hz every 15-25 s", make(0), largeSteps);
    add(22, "slides of 150 Hz/s for 2 s", make(0), slides);
    s = make(0);
    s.dashDips = {15, 0.06, 3};
    add(23, "dips 15 dB, 60 ms, every 3rd dash", s);
    s = make(0);
    s.dashDips = {20, 0.1, 5};
    add(24, "dips 20 dB, 100 ms, every 5th dash", s);
    s.dashDips = {15, 0.06, 3, true};
    add(43, "dips 15 dB, 60 ms, every 3rd dash, anywhere in it", s);
    s.dashDips = {20, 0.1, 5, true};
    add(44, "dips 20 dB, 100 ms, every 5th dash, anywhere in it", s);
    // A tumbling satellite: the tone fades deeply and back every second or so.
    s = make(20);
    s.spinFading = {1.0, 20};
    add(45, "spin fading 20 dB every 1 s, +20 dB", s);
    s = make(10);
    s.spinFading = {1.0, 10};
    add(46, "spin fading 10 dB every 1 s, +10 dB", s);
    s = make(0);
    s.spinFading = {2.0, 10};
    add(47, "spin fading 10 dB every 2 s", s);
    s = make(0);
    s.receiver.bandLowHz = 500;
    s.receiver.bandHighHz = 1200;
    add(25, "band-pass 500-1200 Hz", s);
    s = make(10);
    s.receiver.agcReleaseS = 0.3;
    add(26, "AGC pumping (0.3 s), +10 dB", s);
    s = make(0);
    s.receiver.clipDbfs = -20;
    add(27, "clipped at -20 dBFS", s);
    s = make(0);
    s.receiver.gainDb = -20;
    s.receiver.bits = 8;
    add(28, "8-bit audio, 20 dB quieter", s);
    // A receiver's birdie or another station's carrier beside the beacon.
    s = make(0);
    s.carriers = {{1250, 10}};
    add(40, "steady carrier 250 Hz above, 10 dB over the tone", s);
    s = make(0);
    s.carriers = {{600, 20}};
    add(41, "steady carrier 400 Hz below, 20 dB over the tone", s);
    s = make(0);
    s.squelch = true;
    add(42, "squelch: silence between frames", s);
    // Clicks and static at full scale over a quiet tone, as a sound card gives
    // it with the volume low.
    struct Burst
    {
        int id;
        const char *name;
        double snrDb; // NaN: no noise
        Events events;
    };
    constexpr double clean = std::numeric_limits<double>::quiet_NaN();
    for (const auto &[id, name, snr, events] :
         {Burst{29, "clicks, tone -42 dBFS, +10 dB", 10.0, clicks},
          Burst{30, "clicks, tone -51 dBFS, 0 dB", 0.0, clicks},
          Burst{31, "clicks, tone -60 dBFS, -10 dB", -10.0, clicks},
          Burst{38, "clicks, tone -50 dBFS, no noise", clean, clicks},
          Burst{32, "static 0.1 s, tone -42 dBFS, +10 dB", 10.0, staticBursts},
          Burst{33, "static 0.1 s, tone -51 dBFS, 0 dB", 0.0, staticBursts},
          Burst{34, "static 0.1 s, tone -60 dBFS, -10 dB", -10.0, staticBursts},
          Burst{39, "static 0.1 s, tone -50 dBFS, no noise", clean, staticBursts}}) {
        s = std::isnan(snr) ? make(0, false) : make(snr);
        s.receiver.gainDb = std::isnan(snr) ? quietCleanDb : quietDb;
        add(id, name, s, events, outside);
    }
    s = make(10, true, 15);
    s.jitterPercent = 5;
    s.hardKeying = true;
    s.receiver.bandLowHz = 500;
    s.receiver.bandHighHz = 1200;
    s.receiver.agcReleaseS = 0.3;
    s.receiver.bits = 8;
    add(35, "all at once: 15 wpm, jitter 5 %, hard keying, band-pass, AGC, 8-bit, steps, +10 dB", s,
        smallSteps);
    return table;
}

// Decodes audio as a recording is decoded (or, with live, as the sound card's
// audio), in blocks; wpm is the last speed shown.
std::string decode(const std::vector<float> &audio, double sampleRate, bool live, double &wpm)
{
    vostrel::AudioLines chain(
        sampleRate,
        vostrel::cwDecoderFactory(live ? CwDecoder::Pace::Live : CwDecoder::Pace::Recording));
    std::vector<vostrel::TimedLine> lines;
    for (std::size_t at = 0; at < audio.size(); at += 4096) {
        chain.process(std::span<const float>(audio).subspan(
                          at, std::min<std::size_t>(4096, audio.size() - at)),
                      lines);
        wpm = chain.status().wpm > 0 ? chain.status().wpm : wpm;
    }
    chain.finish(lines);
    std::string decoded;
    for (const vostrel::TimedLine &line : lines)
        (decoded += line.text) += '\n';
    return decoded;
}

// Frames that no click or burst comes near: the decoder may take a second to
// hear again after one.
constexpr double recoveryS = 1.0;

std::pair<int, int> exactOutsideBursts(const CwGenerator &generator, const CwSignal &signal,
                                       const CwScore &score)
{
    std::vector<std::pair<double, double>> hit;
    for (const Click &c : signal.receiver.clicks)
        hit.emplace_back(c.atS, c.atS + recoveryS);
    for (const StaticBurst &b : signal.receiver.bursts)
        hit.emplace_back(b.atS, b.atS + b.lengthS + recoveryS);
    int frames = 0, exact = 0;
    const auto &spans = generator.lineSpans();
    for (std::size_t f = 0; f < spans.size() && f < score.lineExact.size(); ++f) {
        const bool touched = std::any_of(hit.begin(), hit.end(), [&](const auto &h) {
            return h.first < spans[f].endS && h.second > spans[f].startS;
        });
        if (!touched) {
            ++frames;
            exact += score.lineExact[f] ? 1 : 0;
        }
    }
    return {exact, frames};
}

void usage()
{
    std::fprintf(stderr,
                 "usage: vostrel_cwbench [--short] [--frames N] [--seeds heldout|tuning]\n"
                 "                       [--seed-base N] [--table NAME] [--row NAME] [--live]\n"
                 "                       [--verbose]\n");
}

} // namespace

int main(int argc, char **argv)
{
    int frames = 20;
    int receiverFrames = 0; // 0: as many as the other rows
    std::string only;
    std::string onlyTable;
    bool verbose = false;
    bool tuning = false;
    std::uint64_t otherBase = 0; // fresh seeds for a tuning experiment, never the held-out ones
    bool live = false;           // decoded as the sound card's audio is, not as a recording
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0) {
            frames = 3;
            receiverFrames = 1;
        } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            frames = std::max(1, std::atoi(argv[++i]));
            receiverFrames = 0;
        } else if (std::strcmp(argv[i], "--row") == 0 && i + 1 < argc)
            only = argv[++i];
        else if (std::strcmp(argv[i], "--table") == 0 && i + 1 < argc)
            onlyTable = argv[++i];
        else if (std::strcmp(argv[i], "--seeds") == 0 && i + 1 < argc
                 && (std::strcmp(argv[i + 1], "tuning") == 0
                     || std::strcmp(argv[i + 1], "heldout") == 0))
            tuning = std::strcmp(argv[++i], "tuning") == 0;
        else if (std::strcmp(argv[i], "--seed-base") == 0 && i + 1 < argc) {
            char *end = nullptr;
            otherBase = std::strtoull(argv[++i], &end, 10);
            if (otherBase == 0 || end == argv[i] || *end != '\0') {
                usage();
                return 2;
            }
            if (otherBase + rowIds > heldOutSeedBase && otherBase < heldOutSeedBase + rowIds) {
                std::fprintf(stderr, "vostrel_cwbench: those seeds are held out\n");
                return 2;
            }
        } else if (std::strcmp(argv[i], "--verbose") == 0)
            verbose = true;
        else if (std::strcmp(argv[i], "--live") == 0)
            live = true;
        else {
            usage();
            return 2;
        }
    }
    const std::uint64_t seedBase = otherBase > 0 ? otherBase
                                   : tuning      ? tuningSeedBase
                                                 : heldOutSeedBase;
    std::printf("seeds: %s (%llu + row number); 95 %% interval: Wilson score interval of "
                "errors / characters\n",
                otherBase > 0 ? "fresh, to tune on"
                : tuning      ? "tuning"
                              : "held-out",
                static_cast<unsigned long long>(seedBase));
    if (live)
        std::printf("decoded live, as the sound card's audio is\n");
    const std::vector<Row> all = rows();
    for (const Row &row : all) {
        if (row.id < 0 || static_cast<std::uint64_t>(row.id) >= rowIds) {
            std::fprintf(stderr, "vostrel_cwbench: row %d: ids must stay under %llu\n", row.id,
                         static_cast<unsigned long long>(rowIds));
            return 2;
        }
    }
    int width = 0;
    for (const Row &row : all)
        width = std::max(width, static_cast<int>(std::strlen(row.name)));
    const char *table = nullptr;
    for (const Row &row : all) {
        if ((!only.empty() && only != row.name) || (!onlyTable.empty() && onlyTable != row.table))
            continue;
        if (table != row.table) {
            table = row.table;
            std::printf("\n%s\n%-*s %-20s %6s %6s %7s %15s %6s %9s %10s %5s %7s\n", table, width,
                        "condition", "target", "chars", "errors", "CER %", "95 % interval", "exact",
                        "outside", "no bursts", "wpm", "x real");
        }
        CwSignal signal = row.signal;
        signal.seed = seedBase + static_cast<std::uint64_t>(row.id);
        std::mt19937_64 rng(signal.seed);
        const int rowFrames
            = row.table == receiverTable && receiverFrames > 0 ? receiverFrames : frames;
        std::vector<std::string> sent;
        for (int f = 0; f < rowFrames; ++f)
            sent.push_back(randomBeaconFrame(rng, f % 2 == 0));
        if (row.events) {
            std::mt19937_64 events(signal.seed ^ eventSeedSalt);
            const CwGenerator plain(signal, sent); // how long the recording is
            row.events(signal, events,
                       static_cast<double>(plain.totalSamples()) / signal.sampleRate);
        }
        CwGenerator generator(signal, sent);
        std::vector<float> audio(static_cast<std::size_t>(generator.totalSamples()));
        audio.resize(generator.render(audio));

        double wpm = 0;
        const auto t0 = std::chrono::steady_clock::now();
        const std::string decoded = decode(audio, signal.sampleRate, live, wpm);
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const CwScore score = scoreDecoding(sent, decoded);
        const RateInterval interval = wilsonInterval(score.errors, score.characters);
        char range[32];
        std::snprintf(range, sizeof range, "%.2f-%.2f", 100 * interval.low, 100 * interval.high);
        char outside[32] = "";
        char without[32] = "";
        if (!signal.receiver.clicks.empty() || !signal.receiver.bursts.empty()) {
            const auto [exact, untouched] = exactOutsideBursts(generator, signal, score);
            std::snprintf(outside, sizeof outside, "%d/%d", exact, untouched);
            // The same audio without its clicks and bursts (their static has a
            // seed of its own): near the noise a frame outside them may miss
            // a character anyway, and a burst is to cost nothing beyond itself.
            CwSignal quiet = signal;
            quiet.receiver.clicks.clear();
            quiet.receiver.bursts.clear();
            CwGenerator clean(quiet, sent);
            std::vector<float> cleanAudio(static_cast<std::size_t>(clean.totalSamples()));
            cleanAudio.resize(clean.render(cleanAudio));
            double cleanWpm = 0;
            const CwScore cleanScore
                = scoreDecoding(sent, decode(cleanAudio, signal.sampleRate, live, cleanWpm));
            const auto [cleanExact, cleanUntouched]
                = exactOutsideBursts(generator, signal, cleanScore);
            std::snprintf(without, sizeof without, "%d/%d", cleanExact, cleanUntouched);
        }
        char exact[32];
        std::snprintf(exact, sizeof exact, "%d/%d", score.exactLines, rowFrames);
        std::printf("%-*s %-20s %6d %6d %7.2f %15s %6s %9s %10s %5.1f %7.0f\n", width, row.name,
                    row.target, score.characters, score.errors, 100 * score.characterErrorRate,
                    range, exact, outside, without, wpm,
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
