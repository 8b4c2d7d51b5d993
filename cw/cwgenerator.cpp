/*
 * Lays out text lines as a timetable of keyed intervals, then synthesises that timetable as audio,
 * sample by sample, with fading, drift, carriers and noise on top. The constructor does all the
 * planning: intervals, dips and tuning changes end up in time order, and the amplitudes are fixed.
 * Rendering then walks those lists with cursors that only move forward, so time must not run
 * backwards and a generator plays once. Position, phases, offsets and the noise generator live in
 * the object, so successive blocks join without a seam. A separate helper makes random frame texts
 * to feed in.
 */
#include "cwgenerator.h"

#include "framelayout.h"
#include "morsetable.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vostrel::cw {

namespace {

constexpr double edgeS = 0.005;
constexpr double fadePeriodS = 5.0;
constexpr double driftSpanHz = 500.0;
// A garble before a line: elements and gaps of 15 to 120 ms, as a fist or a
// neighbour keys them.
constexpr double garbleShortestS = 0.015;
constexpr double garbleLongestS = 0.12;
constexpr std::uint64_t timingSeedSalt = 0x71e1ULL;
constexpr std::uint64_t phaseSeedSalt = 0x9a5eULL;

// A digit as itself or, at random, as its cut letter where the place takes one.
char sendDigit(int digit, std::string_view allowed, std::mt19937_64 &rng)
{
    // The coin is tossed before the place is consulted, so the number of draws depends on the
    // digit alone, not on what the place allows.
    const char letter = cutLetter(digit);
    const bool cut = letter != '\0' && std::uniform_int_distribution<int>(0, 1)(rng) == 1;
    if (cut && allowed.find(letter) != std::string_view::npos)
        return letter;
    return static_cast<char>('0' + digit);
}

} // namespace

// Places count from 1 and the marker takes the first ones, so the digits start at the place after
// it. All digits are drawn before any blanks go in: a given generator state yields the same
// characters with word gaps or without.
std::string randomBeaconFrame(std::mt19937_64 &rng, bool wordGaps)
{
    std::string body;
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> bit(0, 1);
    const int markerLength = static_cast<int>(kFrameMarker.size());
    for (int place = markerLength + 1; place <= kFrameLength; ++place) {
        // A sign is 0 (below zero) or 1.
        const bool sign = framePlace(place) == FramePlace::Sign;
        body += sendDigit(sign ? bit(rng) : digit(rng), keyedCharacters(place), rng);
    }
    const std::string marker(kFrameMarker);
    if (!wordGaps)
        return marker + body;
    // The call sign, then the rest of the marker.
    std::string line = marker.substr(0, 5) + ' ' + marker.substr(5);
    // Thirteen groups of three cover indices 0 to 38, and from 39 on the groups have four. The
    // blank goes before each group, so none trails, and substr shortens the last group if fewer
    // characters are left.
    for (std::size_t i = 0; i < body.size();) {
        const std::size_t group = i < 39 ? 3 : 4;
        line += ' ';
        line += body.substr(i, group);
        i += group;
    }
    return line;
}

CwGenerator::CwGenerator(const CwSignal &signal, const std::vector<std::string> &lines)
    : m_signal(signal)
    , m_rng(signal.seed)
    , m_receiver(signal.receiver, signal.sampleRate, signal.seed)
{
    // Dot length in seconds: 20 wpm gives 1.2 / 20 = 0.06 s.
    const double dot = 1.2 / m_signal.wpm;
    const KeyingProportions &k = m_signal.keying;
    // Jitter and garble draw from a generator of their own, so the noise of a
    // seed stays the same with them or without.
    std::mt19937_64 timing(m_signal.seed ^ timingSeedSalt);
    const double wobble = m_signal.jitterPercent / 100.0;
    std::uniform_real_distribution<double> jitterDraw(-wobble, wobble);
    // Each call draws a fresh factor, so every element and gap varies by itself: 10 percent gives
    // factors from 0.9 to 1.1.
    auto jitter = [&]() { return wobble > 0.0 ? 1.0 + jitterDraw(timing) : 1.0; };
    int dashes = 0;
    double t = m_signal.leadInS;
    for (const std::string &line : lines) {
        // Remembered before the preamble is keyed, so the line's span, which the squelch follows,
        // includes the preamble.
        const std::size_t firstKey = m_keying.size();
        const bool keyed = std::any_of(line.begin(), line.end(),
                                       [](char c) { return !morseElements(c).empty(); });
        if (keyed && m_signal.preamble == Preamble::Carrier) {
            m_keying.push_back({t, t + m_signal.preambleS});
            t += m_signal.preambleS + k.wordGap * dot;
        } else if (keyed && m_signal.preamble == Preamble::Garble) {
            std::uniform_real_distribution<double> garble(garbleShortestS, garbleLongestS);
            const double end = t + m_signal.preambleS;
            while (t < end) {
                // The last element is cut at the end of the preamble; the gap drawn after it may
                // overshoot, which is why t is set afresh below.
                const double on = std::min(garble(timing), end - t);
                m_keying.push_back({t, t + on});
                t += on + garble(timing);
            }
            t = end + k.wordGap * dot; // the last element ends at the latest there
        }
        bool first = true;
        for (char c : line) {
            // With gaps of 3 and 7 dots the blank adds 4 and the next character adds its usual 3,
            // making 7. Two blanks in a row make 4 + 4 + 3 = 11.
            if (c == ' ') {
                // A word gap; a character gap follows every character already.
                t += (k.wordGap - k.characterGap) * dot * jitter();
                continue;
            }
            const std::string_view elements = morseElements(c);
            // A character without a pattern takes no time at all, and leaves the gap before the
            // next one as it was.
            if (elements.empty())
                continue;
            if (!first)
                t += k.characterGap * dot * jitter();
            first = false;
            for (std::size_t i = 0; i < elements.size(); ++i) {
                const bool dash = elements[i] == '-';
                const double len = (dash ? k.dash : k.dot) * dot * jitter();
                m_keying.push_back({t, t + len});
                // Dashes are counted across all lines, not afresh in each: with every = 3 the
                // third, sixth and ninth dip. The max keeps a zero from dividing.
                if (dash && m_signal.dashDips.depthDb > 0.0
                    && ++dashes % std::max(1, m_signal.dashDips.every) == 0) {
                    // Where the dip can start and still fit: a dash of 0.18 s and a dip of 0.05 s
                    // leave 0.13 s, so a centred dip starts 0.065 s in. A dip longer than its dash
                    // starts with it.
                    const double room = std::max(0.0, len - m_signal.dashDips.lengthS);
                    const double at
                        = m_signal.dashDips.anywhere
                              ? std::uniform_real_distribution<double>(0.0, room)(timing)
                              : room / 2;
                    m_dips.push_back(
                        {t + at, m_signal.dashDips.lengthS, m_signal.dashDips.depthDb});
                }
                // No gap follows the last element, since the next character brings its own gap
                // before it.
                t += len + (i + 1 < elements.size() ? k.elementGap * dot * jitter() : 0.0);
            }
        }
        // A line that keyed nothing gets no span, yet its pause still passes.
        if (m_keying.size() > firstKey)
            m_lineSpans.push_back({m_keying[firstKey].on, m_keying.back().off});
        t += m_signal.pauseS;
    }
    m_total = static_cast<std::int64_t>(std::ceil(t * m_signal.sampleRate));

    m_dips.insert(m_dips.end(), m_signal.dips.begin(), m_signal.dips.end());
    m_steps = m_signal.toneSteps;
    // A slide becomes two changes of rate, one that starts it and one that cancels it. 50 Hz/s
    // over 2 s leaves the tone 100 Hz higher for good; overlapping slides add up.
    for (const ToneSlide &s : m_signal.toneSlides) {
        m_slideChanges.push_back({s.atS, s.hzPerS});
        m_slideChanges.push_back({s.atS + s.lengthS, -s.hzPerS});
    }
    auto byTime = [](const auto &a, const auto &b) { return a.atS < b.atS; };
    std::sort(m_dips.begin(), m_dips.end(), byTime);
    std::stable_sort(m_steps.begin(), m_steps.end(), byTime);
    std::stable_sort(m_slideChanges.begin(), m_slideChanges.end(), byTime);

    // A generator of its own here too, so the noise draws stay the same with this option on or
    // off.
    if (m_signal.phasePerElement) {
        std::mt19937_64 phases(m_signal.seed ^ phaseSeedSalt);
        std::uniform_real_distribution<double> phase(0.0, 2 * std::numbers::pi);
        for (Keying &key : m_keying)
            key.phase = phase(phases);
    }

    // Scaled so that the loudest fade plus four noise deviations stay below full scale.
    const double noisePerAmplitude = m_signal.noise
                                         ? std::sqrt(0.5 / std::pow(10.0, m_signal.snrDb / 10.0)
                                                     * m_signal.sampleRate / 5000.0)
                                         : 0.0;
    double carriers = 0.0; // their amplitudes over the tone's
    for (const SteadyCarrier &c : m_signal.carriers) {
        m_carrierGains.push_back(std::pow(10.0, c.levelDb / 20.0));
        carriers += m_carrierGains.back();
    }
    m_carrierPhases.assign(m_signal.carriers.size(), 0.0);
    // With no fading or carriers, 0 dB at 8000 samples per second gives a noise deviation of
    // sqrt(0.5 * 1.6) = 0.894 per unit of tone, so the amplitude is 0.9 / (1 + 3.58), about 0.197.
    m_amplitude
        = 0.9 / (std::pow(10.0, m_signal.fadingDb / 20.0) + carriers + 4.0 * noisePerAmplitude);
    m_noiseSigma = m_amplitude * noisePerAmplitude;
    // Bounds on the drift, as offsets from the nominal tone: 500 Hz may drift from -300 (200 Hz)
    // to +500 (1000 Hz). Steps and slides are added separately and are not held to them.
    m_lowHz = std::max(200.0, m_signal.toneHz - driftSpanHz) - m_signal.toneHz;
    m_highHz = std::min(3000.0, m_signal.toneHz + driftSpanHz) - m_signal.toneHz;
    // Drawn even when there is no fading, so that setting does not shift the noise that follows
    // from the same generator.
    m_fadePhase = std::uniform_real_distribution<double>(0.0, 2 * std::numbers::pi)(m_rng);
}

// An element counts as over only half an edge after its off time, once its ramp has reached zero.
// The ramps are centred on the on and off times: the level is 0.5 at the on time, and full 2.5 ms
// later.
double CwGenerator::keyLevel(double t)
{
    const double edge = m_signal.hardKeying ? 0.0 : edgeS;
    while (m_nextKey < m_keying.size() && m_keying[m_nextKey].off + edge / 2 <= t)
        ++m_nextKey;
    if (m_nextKey >= m_keying.size())
        return 0.0;
    const Keying &k = m_keying[m_nextKey];
    if (m_signal.hardKeying)
        return t >= k.on ? 1.0 : 0.0;
    auto ramp = [](double x) { // 0 to 1 over the edge, raised cosine
        x = std::clamp(x / edgeS + 0.5, 0.0, 1.0);
        return 0.5 - 0.5 * std::cos(std::numbers::pi * x);
    };
    return std::min(ramp(t - k.on), ramp(k.off - t));
}

// The loss follows a squared sine in decibels: a 20 dB dip is 10 dB down a quarter of the way in
// and 20 dB at its middle. Where dips overlap, the earlier in the list holds until it ends. One of
// zero length is passed over before the division.
double CwGenerator::dipGain(double t)
{
    while (m_nextDip < m_dips.size() && m_dips[m_nextDip].atS + m_dips[m_nextDip].lengthS <= t)
        ++m_nextDip;
    if (m_nextDip >= m_dips.size() || m_dips[m_nextDip].atS > t)
        return 1.0;
    const FadingDip &d = m_dips[m_nextDip];
    const double s = std::sin(std::numbers::pi * (t - d.atS) / d.lengthS);
    return std::pow(10.0, -d.depthDb * s * s / 20.0);
}

// Full strength at t = 0, weakest half a period later: a depth of 20 dB swings the gain between 1
// and 0.1.
double CwGenerator::spinGain(double t) const
{
    const SpinFading &f = m_signal.spinFading;
    if (!(f.periodS > 0.0))
        return 1.0;
    const double least = std::pow(10.0, -f.depthDb / 20.0);
    return 1.0 - (1.0 - least) * 0.5 * (1.0 - std::cos(2 * std::numbers::pi * t / f.periodS));
}

// Must run once per sample, as the slide's rate is spread over the samples of a second.
void CwGenerator::retune(double t)
{
    for (; m_nextStep < m_steps.size() && m_steps[m_nextStep].atS <= t; ++m_nextStep)
        m_retuneHz += m_steps[m_nextStep].hz;
    for (; m_nextSlideChange < m_slideChanges.size() && m_slideChanges[m_nextSlideChange].atS <= t;
         ++m_nextSlideChange)
        m_slideHzPerS += m_slideChanges[m_nextSlideChange].hz;
    m_retuneHz += m_slideHzPerS / m_signal.sampleRate;
}

// Returns fewer samples than asked for at the end of the signal, and 0 from then on.
std::size_t CwGenerator::render(std::span<float> out)
{
    const double fs = m_signal.sampleRate;
    const bool retuned = !m_steps.empty() || !m_slideChanges.empty();
    std::size_t n = 0;
    for (; n < out.size() && m_pos < m_total; ++n, ++m_pos) {
        const double t = static_cast<double>(m_pos) / fs;
        double x = 0.0;
        const double key = keyLevel(t);
        // keyLevel has just moved the cursor on, in the silence after the previous element, so the
        // phase jumps before the new element sounds.
        if (m_signal.phasePerElement && m_nextKey < m_keying.size() && m_nextKey != m_phasedKey) {
            m_phasedKey = m_nextKey;
            m_phase = m_keying[m_nextKey].phase;
        }
        if (key > 0.0) {
            const double fade = std::pow(
                10.0, m_signal.fadingDb
                          * std::sin(2 * std::numbers::pi * t / fadePeriodS + m_fadePhase) / 20.0);
            x = m_amplitude * key * fade * spinGain(t) * std::sin(m_phase);
            if (!m_dips.empty())
                x *= dipGain(t);
        }
        // The carriers run on through the gaps, untouched by keying or fading.
        for (std::size_t i = 0; i < m_carrierPhases.size(); ++i) {
            const SteadyCarrier &c = m_signal.carriers[i];
            x += m_amplitude * m_carrierGains[i] * std::sin(m_carrierPhases[i]);
            m_carrierPhases[i] = std::fmod(m_carrierPhases[i] + 2 * std::numbers::pi * c.hz / fs,
                                           2 * std::numbers::pi);
        }
        if (m_noiseSigma > 0.0)
            x += m_noiseSigma * m_gauss(m_rng);
        out[n] = static_cast<float>(m_receiver.next(x));
        // Muting comes after the noise and the receiver, so both advance through closed stretches
        // just as through open ones.
        if (m_signal.squelch) {
            while (m_nextOpen < m_lineSpans.size()
                   && m_lineSpans[m_nextOpen].endS + squelchClosesS < t)
                ++m_nextOpen;
            if (m_nextOpen >= m_lineSpans.size()
                || m_lineSpans[m_nextOpen].startS - squelchOpensS > t)
                out[n] = 0.0f;
        }

        if (retuned)
            retune(t);
        // The phase advances in gaps too, so without phasePerElement the elements stay coherent,
        // and a change of frequency bends the wave without a click.
        m_phase += 2 * std::numbers::pi * (m_signal.toneHz + m_offsetHz + m_retuneHz) / fs;
        if (m_phase > 2 * std::numbers::pi)
            m_phase -= 2 * std::numbers::pi;
        m_offsetHz += m_driftSign * m_signal.driftHzPerS / fs;
        // Turns the drift at the bound. The clamp puts the offset back on it, so the next sample
        // does not count as outside and turn it again.
        if (m_offsetHz > m_highHz || m_offsetHz < m_lowHz) {
            m_driftSign = -m_driftSign;
            m_offsetHz = std::clamp(m_offsetHz, m_lowHz, m_highHz);
        }
    }
    return n;
}

// Writes from the current position to the end, so samples already rendered are not in the file.
bool CwGenerator::writeWav(const std::string &path, std::string &error)
{
    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(m_signal.sampleRate));
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = sf_strerror(nullptr);
        return false;
    }
    std::vector<float> block(65536);
    bool ok = true;
    for (std::size_t n; (n = render(block)) > 0;) {
        if (sf_writef_float(file, block.data(), static_cast<sf_count_t>(n))
            != static_cast<sf_count_t>(n)) {
            error = sf_strerror(file);
            ok = false;
            break;
        }
    }
    // A failed close is reported only if writing went well; otherwise the earlier message stands.
    if (sf_close(file) != 0 && ok) {
        error = "the file could not be completed";
        ok = false;
    }
    return ok;
}

} // namespace vostrel::cw
