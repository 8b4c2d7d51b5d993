#include "leveltracker.h"

#include "logsumexp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace vostrel::cw {

namespace {

constexpr std::size_t startSlots = 48;
constexpr double onGain = 0.3; // about seven keyed slots: follows fading of a few seconds
constexpr double offGain = 0.02;
constexpr double maxLlr = 25.0;
constexpr double minExcess = 0.3;  // keyed energy over noise, at least
constexpr double minNoise = 0.05;  // of the keyed level: a clean signal has no noise at all
constexpr double fadeMargin = 0.9; // of the keyed excess: the average lags a fade a little
// Fading: the keyed level followed fast against slowly; where the two part
// far and often, the signal fades, and the keyed level is followed faster
// and taken lower still.
constexpr double slowGain = 0.05;
constexpr double fadeVarGain = 0.02;
constexpr double fadeVarLow = 0.1;
constexpr double fadeVarSpan = 0.15;
constexpr double fadingGain = 0.2;    // added to onGain when fading
constexpr double fadingMargin = 0.15; // taken off fadeMargin when fading
// A slot whose ratio says this leaves no doubt that it was keyed: the levels
// after it are those a pause keeps.
constexpr double plainlyKeyed = 8.0;
// One slot moves a level at most as far as this many times the level: a
// click or a burst that got through is an outlier, not the signal (noise
// energy is exponential: ten times its mean once in 20000 slots), while a
// signal that does grow is followed within a few slots.
constexpr double outlier = 10.0;
constexpr double keyedQuantile = 0.9; // of slots a frame keys about two in five
// Slots sum whole columns: their lengths differ by one column, averaged out.
constexpr double summedGain = 0.05;

// A dash that fades for a moment (spin fading, an AGC pumping): to what is
// left of the tone, this many dB under its level, or into the noise, each as
// likely.
constexpr std::array fadedDb{10.0, 13.0, 16.0, 19.0, 22.0, 25.0};
// The same as energy gains, worked out once.
const std::array<double, fadedDb.size()> fadedGain = [] {
    std::array<double, fadedDb.size()> gains{};
    for (std::size_t i = 0; i < fadedDb.size(); ++i)
        gains[i] = std::pow(10.0, -fadedDb[i] / 10.0);
    return gains;
}();
// A dip that takes a piece of a dash's end slot leaves this much of its
// amplitude (coherent sums), each as likely.
constexpr std::array faintAmplitude{0.5, 0.6, 0.7, 0.8};
constexpr double leastFadedNoise = 1e-3; // of the keyed level: under the deepest dip
// A neighbour's keyed edge spills into a gap slot where the grid is a little
// off (fast keying, jitter) and leaves a tone there too: what is left of
// the tone says "dip" at most this strongly, less than dips' rarity
// outweighs; dips learnt to be frequent let it tell.
constexpr double maxFaded = 2.5;

// log I0(x), the modified Bessel function, without overflow.
double logBesselI0(double x)
{
    if (x < 20.0)
        return std::log(std::cyl_bessel_i(0.0, x));
    return x - 0.5 * std::log(2 * std::numbers::pi * x) + std::log1p(1.0 / (8.0 * x));
}

// Slot energy y of a tone of energy signal in exponential noise of mean
// noise, over noise alone (log).
double toneRatio(double signal, double noise, double y)
{
    return -signal / noise + logBesselI0(2.0 * std::sqrt(signal * std::max(y, 0.0)) / noise);
}

} // namespace

LevelTracker::Levels LevelTracker::levelsOf(std::vector<double> energies)
{
    std::sort(energies.begin(), energies.end());
    auto quantile = [&energies](double q) {
        return energies[static_cast<std::size_t>(q * static_cast<double>(energies.size() - 1))];
    };
    // Noise energy is exponential: its 30th percentile is 0.357 of its mean.
    Levels l;
    l.off = std::max(quantile(0.3) / 0.357, 1e-30);
    l.on = std::max(quantile(keyedQuantile), l.off * (1 + minExcess));
    l.slow = l.on;
    return l;
}

void LevelTracker::start()
{
    m_levels = levelsOf(m_held);
    m_started = true;
}

SlotLlr LevelTracker::decide(double y)
{
    Levels &l = m_levels;
    // The slot energy is exponential without the tone (mean l.off) and
    // noncentral chi-square with it (mean l.on): the ratio of the two.
    // The keyed energy is taken a little under its average, and lower still
    // while the signal fades: the average lags; without noise a faded slot
    // would otherwise look empty.
    const double noise = std::max(l.off, l.on * minNoise);
    const double signal
        = std::max((fadeMargin - fadingMargin * l.fading) * (l.on - noise), noise * minExcess);
    const double llr = toneRatio(signal, noise, y);
    // What a dip leaves is told against the noise as it is: a clean signal's
    // floor would hide it.
    const double fadedNoise = std::max(l.off, l.on * leastFadedNoise);
    std::array<double, fadedDb.size() + 1> faded{}; // the last: into the noise, the ratio 1
    for (std::size_t i = 0; i < fadedDb.size(); ++i)
        faded[i] = toneRatio(signal * fadedGain[i], fadedNoise, y);
    std::array<double, faintAmplitude.size()> faint{};
    for (std::size_t i = 0; i < faintAmplitude.size(); ++i)
        faint[i] = toneRatio(signal * faintAmplitude[i] * faintAmplitude[i], noise, y) - llr;
    // Each way as likely: the mean of the ratios.
    const double fadedLlr = logSumExp(faded) - std::log(static_cast<double>(faded.size()));
    const double faintLlr = logSumExp(faint) - std::log(static_cast<double>(faint.size()));
    const SlotLlr out{std::clamp(llr, -maxLlr, maxLlr), std::clamp(fadedLlr, -maxLlr, maxFaded),
                      std::clamp(faintLlr, -maxLlr, maxLlr)};
    if (m_paused)
        return out;
    if (llr > 0) {
        const double keyed = std::min(y, outlier * l.on);
        l.on += (onGain + fadingGain * l.fading) * (keyed - l.on);
        l.slow += slowGain * (keyed - l.slow);
        const double floor = noise * minExcess;
        const double apart
            = std::log(std::max(l.on - noise, floor) / std::max(l.slow - noise, floor));
        l.fadeVar += fadeVarGain * (apart * apart - l.fadeVar);
        l.fading = std::clamp((l.fadeVar - fadeVarLow) / fadeVarSpan, 0.0, 1.0);
    } else {
        // Slots taken for noise are the lower part of its distribution: their
        // mean is below the noise mean, the more so the weaker the tone.
        l.off += offGain * (std::min(y, outlier * l.off) - l.off);
    }
    l.on = std::max(l.on, l.off * (1 + minExcess));
    return out;
}

void LevelTracker::push(const Slot &slot, std::vector<SlotLlr> &llrs)
{
    if (slot.paused && !m_paused && m_keyed)
        m_levels = *m_keyed;
    m_paused = slot.paused;
    m_summedS
        = m_summedS > 0.0 ? m_summedS + summedGain * (slot.summedS - m_summedS) : slot.summedS;
    const std::size_t first = llrs.size();
    if (m_started) {
        llrs.push_back(decide(slot.energy));
    } else {
        m_held.push_back(slot.energy);
        if (m_held.size() >= startSlots)
            flush(llrs);
    }
    if (!m_paused
        && std::any_of(llrs.begin() + static_cast<std::ptrdiff_t>(first), llrs.end(),
                       [](const SlotLlr &l) { return l.keyed > plainlyKeyed; }))
        m_keyed = m_levels;
}

double LevelTracker::snrDb(double bandHz) const
{
    constexpr double leastExcess = 1e-3; // a level figure even when nothing stands out
    const double excess = std::max(contrast() - 1.0, leastExcess);
    return m_summedS > 0.0 ? 10.0 * std::log10(excess / (m_summedS * bandHz)) : 0.0;
}

void LevelTracker::flush(std::vector<SlotLlr> &llrs)
{
    if (!m_started && !m_held.empty())
        start();
    for (double x : m_held)
        llrs.push_back(decide(x));
    m_held.clear();
}

} // namespace vostrel::cw
