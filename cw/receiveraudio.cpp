#include "receiveraudio.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vostrel::cw {

namespace {

// A fourth-order Butterworth section pair: the Q of each second-order section.
constexpr double butterworthQ[] = {0.5412, 1.3066};
// The AGC measures the level in an SSB receiver's passband, rises within a
// few milliseconds of a louder signal and holds the audio near a tenth of
// full scale, with at most 40 dB of gain in silence.
constexpr double agcDetectLowHz = 300.0;
constexpr double agcDetectHighHz = 2700.0;
constexpr double agcAttackS = 0.003;
constexpr double agcTargetRms = 0.1;
constexpr double agcMaxGain = 100.0;
// A seed of its own for the static, so adding a burst leaves the rest alone.
constexpr std::uint64_t staticSeedSalt = 0x57a71cULL;

double coefficient(double timeConstantS, double sampleRate)
{
    return 1.0 - std::exp(-1.0 / (timeConstantS * sampleRate));
}

} // namespace

double ReceiverAudio::Biquad::run(double x)
{
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
}

std::vector<ReceiverAudio::Biquad> ReceiverAudio::bandPass(double lowHz, double highHz,
                                                           double sampleRate)
{
    // Second-order sections after the audio EQ cookbook.
    auto section = [sampleRate](double hz, double q, bool high) {
        const double w = 2 * std::numbers::pi * hz / sampleRate;
        const double alpha = std::sin(w) / (2 * q);
        const double c = std::cos(w);
        const double a0 = 1 + alpha;
        Biquad s;
        s.b1 = (high ? -(1 + c) : 1 - c) / a0;
        s.b0 = s.b2 = (high ? (1 + c) : (1 - c)) / 2 / a0;
        s.a1 = -2 * c / a0;
        s.a2 = (1 - alpha) / a0;
        return s;
    };
    std::vector<Biquad> sections;
    for (double q : butterworthQ) {
        sections.push_back(section(lowHz, q, true));
        sections.push_back(section(highHz, q, false));
    }
    return sections;
}

ReceiverAudio::ReceiverAudio(const ReceiverConditions &conditions, double sampleRate,
                             std::uint64_t seed)
    : m_conditions(conditions), m_sampleRate(sampleRate), m_rng(seed ^ staticSeedSalt)
{
    if (m_conditions.bandHighHz > 0.0)
        m_band = bandPass(m_conditions.bandLowHz, m_conditions.bandHighHz, sampleRate);
    if (m_conditions.agcReleaseS > 0.0) {
        m_agcDetector
            = bandPass(agcDetectLowHz, std::min(agcDetectHighHz, 0.45 * sampleRate), sampleRate);
        m_agcAttack = coefficient(agcAttackS, sampleRate);
        m_agcRelease = coefficient(m_conditions.agcReleaseS, sampleRate);
    }
    m_gain = std::pow(10.0, m_conditions.gainDb / 20.0);
    if (m_conditions.clipDbfs)
        m_clip = std::pow(10.0, *m_conditions.clipDbfs / 20.0);
    auto byTime = [](const auto &a, const auto &b) { return a.atS < b.atS; };
    std::sort(m_conditions.clicks.begin(), m_conditions.clicks.end(), byTime);
    std::sort(m_conditions.bursts.begin(), m_conditions.bursts.end(), byTime);
}

double ReceiverAudio::agc(double x)
{
    double detected = x;
    for (Biquad &s : m_agcDetector)
        detected = s.run(detected);
    const double power = 2 * detected * detected; // a tone's peak, not its mean
    m_agcPower += (power - m_agcPower) * (power > m_agcPower ? m_agcAttack : m_agcRelease);
    const double gain = std::min(agcMaxGain, agcTargetRms / std::sqrt(m_agcPower + 1e-30));
    return x * gain;
}

double ReceiverAudio::clickOrStatic(double x)
{
    const double t = static_cast<double>(m_pos) / m_sampleRate;
    const auto &clicks = m_conditions.clicks;
    while (m_nextClick < clicks.size()
           && std::llround(clicks[m_nextClick].atS * m_sampleRate) < m_pos)
        ++m_nextClick;
    if (m_nextClick < clicks.size()
        && std::llround(clicks[m_nextClick].atS * m_sampleRate) == m_pos)
        return clicks[m_nextClick].value;
    const auto &bursts = m_conditions.bursts;
    while (m_nextBurst < bursts.size()
           && bursts[m_nextBurst].atS + bursts[m_nextBurst].lengthS <= t)
        ++m_nextBurst;
    if (m_nextBurst < bursts.size() && bursts[m_nextBurst].atS <= t)
        return std::uniform_real_distribution<double>(-1.0, 1.0)(m_rng);
    return x;
}

double ReceiverAudio::quantise(double x) const
{
    if (!std::isfinite(x))
        return x; // what a float file may hold, no sound card gives
    const double levels = std::ldexp(1.0, m_conditions.bits - 1);
    return std::clamp(std::round(x * levels), -levels, levels - 1) / levels;
}

double ReceiverAudio::next(double x)
{
    if (!m_agcDetector.empty())
        x = agc(x);
    for (Biquad &s : m_band)
        x = s.run(x);
    x *= m_gain;
    if (!m_conditions.clicks.empty() || !m_conditions.bursts.empty())
        x = clickOrStatic(x);
    if (m_conditions.clipDbfs)
        x = std::clamp(x, -m_clip, m_clip);
    if (m_conditions.bits > 0)
        x = quantise(x);
    ++m_pos;
    return x;
}

} // namespace vostrel::cw
