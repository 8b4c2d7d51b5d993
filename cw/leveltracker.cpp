#include "leveltracker.h"

#include "logbessel.h"
#include "logsumexp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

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
// Near the noise one keyed slot tells the keyed level poorly (its energy's
// spread over the tone's is sqrt(1 + 2 snr) / snr): unless the signal fades,
// the level is followed the more slowly the nearer the keyed excess over the
// noise comes to it, at full rate (onGain) from fullRateSnr on, about -6 dB
// in 2500 Hz at 22 wpm. Fading is still told from the level followed at full
// rate.
constexpr double fullRateSnr = 40.0;
constexpr double leastOnGain = 0.03;
// A slot whose ratio says this leaves no doubt that it was keyed: the levels
// after it are those a pause keeps.
constexpr double plainlyKeyed = 8.0;
// A slot whose energy alone says this tells how well its phase was foretold:
// at -13 dB about half the keyed slots, few slots of noise.
constexpr double plainlyKeyedAlone = 2.0;
// One slot moves a level at most as far as this many times the level: a
// click or a burst that got through is an outlier, not the signal (noise
// energy is exponential: ten times its mean once in 20000 slots), while a
// signal that does grow is followed within a few slots.
constexpr double outlier = 10.0;
constexpr double keyedQuantile = 0.9; // of slots a frame keys about two in five
// Slots sum whole columns: their lengths differ by one column, averaged out.
constexpr double summedGain = 0.05;
// Spin fading: where the slots around one stand this far over the noise, the
// keying there is read against their level, down to this share of the
// keyed level (20 dB). Near the noise the slots around tell too little.
constexpr double localOverNoise = 10.0;
constexpr double leastLocal = 0.01;
// Digital silence (a squelch between frames, a recording's opening zeros) is
// no noise: 60 dB under the keyed level no receiver's noise lies. Among the
// quietest slots it took the noise there for far lower than it is, and the
// noise after the silence stood far over it, read as keyed.
constexpr double silentUnderKeyed = 1e-6;
// The noise beside the keyed level that the faded slots taken for noise
// raise: from the quietest of the latest slots (the 30th percentile of
// exponential noise energy is 0.357 of its mean; gaps are half the slots).
constexpr std::size_t quietSlots = 128; // about 7 s at 22 wpm
constexpr std::size_t leastQuietSlots = 64;
constexpr double quietQuantile = 0.3;
constexpr double quietAtQuantile = 0.357;
// Fading deeply: the strongest tenth of the latest plainly keyed slots over
// the weakest tenth, more than slow fading or a dip spans. Once so, until
// that is well under it: over a few seconds the spread swings as the spin's
// troughs fall on keying or on gaps.
constexpr std::size_t keyedSlotsSeen = 64;
constexpr std::size_t leastKeyedSlots = 32;
constexpr double deepFadingDb = 13.0;
constexpr double fadingNoMoreDb = 10.0;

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

// Slot energy y of a tone of energy signal in exponential noise of mean
// noise, over noise alone (log).
double toneRatio(double signal, double noise, double y)
{
    return -signal / noise + logBesselI0(2.0 * std::sqrt(signal * std::max(y, 0.0)) / noise);
}

// The value at quantile q of values, which it leaves as they are.
double quantileOf(const std::deque<double> &values, double q)
{
    std::vector<double> v(values.begin(), values.end());
    const auto at = v.begin() + static_cast<std::ptrdiff_t>(q * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), at, v.end());
    return *at;
}

// How likely keyed, from a slot's log-likelihood ratio (even odds before it).
double keyedShare(double llr)
{
    return 1.0 / (1.0 + std::exp(-std::clamp(llr, -maxLlr, maxLlr)));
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
    l.fast = l.on;
    return l;
}

void LevelTracker::start()
{
    std::vector<double> energies;
    for (const Waiting &w : m_waiting)
        energies.push_back(w.energy);
    m_levels = levelsOf(energies);
    std::deque<double> heard;
    std::copy_if(energies.begin(), energies.end(), std::back_inserter(heard),
                 [this](double e) { return !silent(e); });
    m_quiet = heard.empty() ? m_levels.off : quantileOf(heard, quietQuantile) / quietAtQuantile;
    m_started = true;
    if (m_reading == Reading::Phase) {
        for (Waiting &w : m_waiting)
            w.keyed = keyedProbability(w.energy);
    }
}

bool LevelTracker::silent(double energy) const
{
    return energy < silentUnderKeyed * m_levels.on;
}

void LevelTracker::followQuiet(double energy)
{
    m_recent.push_back(energy);
    if (m_recent.size() > quietSlots)
        m_recent.pop_front();
    if (m_recent.size() >= leastQuietSlots)
        m_quiet = quantileOf(m_recent, quietQuantile) / quietAtQuantile;
}

void LevelTracker::followKeyed(double energy)
{
    m_keyedRecent.push_back(energy);
    if (m_keyedRecent.size() > keyedSlotsSeen)
        m_keyedRecent.pop_front();
    if (m_keyedRecent.size() >= leastKeyedSlots) {
        const double weak = std::max(quantileOf(m_keyedRecent, 0.1), 1e-30);
        const double spreadDb = 10.0 * std::log10(quantileOf(m_keyedRecent, 0.9) / weak);
        m_fadingDeeply = spreadDb > (m_fadingDeeply ? fadingNoMoreDb : deepFadingDb);
    }
}

LevelTracker::LevelTracker(Reading reading) : m_reading(reading) {}

double LevelTracker::noiseUnder(double level) const
{
    return std::max(m_levels.off, level * minNoise);
}

double LevelTracker::signalAt(double level) const
{
    // The keyed energy is taken a little under its average, and lower still
    // while the signal fades: the average lags; without noise a faded slot
    // would otherwise look empty.
    const double margin = fadeMargin - fadingMargin * m_levels.fading;
    return std::max(margin * (level - noiseUnder(level)), noiseUnder(level) * minExcess);
}

double LevelTracker::keyedProbability(double energy) const
{
    return keyedShare(toneRatio(signalAt(m_levels.on), noiseUnder(m_levels.on), energy));
}

SlotLlr LevelTracker::decide(const Waiting &slot, double local,
                             std::span<const PhaseReference::Neighbour> neighbours)
{
    Levels &l = m_levels;
    const double y = slot.energy;
    // The slot energy is exponential without the tone (mean l.off) and
    // noncentral chi-square with it (mean l.on): the ratio of the two.
    const double noise = noiseUnder(l.on);
    const double signal = signalAt(l.on);
    const double energyLlr = toneRatio(signal, noise, y);
    double llr = energyLlr;
    if (m_reading == Reading::Phase) {
        const PhaseReference::Foretold foretold = m_phase.foretell(neighbours, noise);
        if (energyLlr > plainlyKeyedAlone)
            m_phase.learn(slot.sum, foretold);
        llr = PhaseReference::toneRatio(signal, noise, slot.sum, foretold);
    }
    // Spin fading: keyed or not is read against the slots around where they
    // stand far over the noise and under the keyed level.
    double keyedLlr = llr;
    if (local > localOverNoise * m_quiet && local < l.on) {
        const double level = std::max(local, leastLocal * l.on);
        keyedLlr = toneRatio(signalAt(level), noiseUnder(level), y);
    }
    // What a dip leaves is told against the noise as it is: a clean signal's
    // floor would hide it.
    const double fadedNoise = std::max(l.off, l.on * leastFadedNoise);
    std::array<double, fadedDb.size() + 1> faded{}; // the last: into the noise, the ratio 1
    for (std::size_t i = 0; i < fadedDb.size(); ++i)
        faded[i] = toneRatio(signal * fadedGain[i], fadedNoise, y);
    std::array<double, faintAmplitude.size()> faint{};
    for (std::size_t i = 0; i < faintAmplitude.size(); ++i)
        faint[i] = toneRatio(signal * faintAmplitude[i] * faintAmplitude[i], noise, y) - energyLlr;
    // Each way as likely: the mean of the ratios.
    const double fadedLlr = logSumExp(faded) - std::log(static_cast<double>(faded.size()));
    const double faintLlr = logSumExp(faint) - std::log(static_cast<double>(faint.size()));
    const SlotLlr out{std::clamp(keyedLlr, -maxLlr, maxLlr),
                      std::clamp(fadedLlr, -maxLlr, maxFaded),
                      std::clamp(faintLlr, -maxLlr, maxLlr)};
    if (m_paused)
        return out;
    if (keyedLlr > 0) {
        const double keyed = std::min(y, outlier * l.on);
        const double steadyGain
            = std::clamp(onGain * (l.slow / l.off - 1.0) / fullRateSnr, leastOnGain, onGain);
        const double gain = steadyGain + (onGain - steadyGain) * l.fading;
        l.on += (gain + fadingGain * l.fading) * (keyed - l.on);
        l.fast += (onGain + fadingGain * l.fading) * (keyed - l.fast);
        l.slow += slowGain * (keyed - l.slow);
        const double floor = noise * minExcess;
        const double apart
            = std::log(std::max(l.fast - noise, floor) / std::max(l.slow - noise, floor));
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
    m_summedS
        = m_summedS > 0.0 ? m_summedS + summedGain * (slot.summedS - m_summedS) : slot.summedS;
    m_waiting.push_back({slot.energy, slot.paused, slot.sum});
    if (!m_started) {
        if (m_waiting.size() < startSlots)
            return;
        start();
    } else if (m_reading == Reading::Phase) {
        m_waiting.back().keyed = keyedProbability(slot.energy);
    }
    const std::size_t after
        = m_reading == Reading::Phase ? PhaseReference::neighbourSlots : std::size_t{1};
    while (m_waiting.size() > after)
        decideNext(llrs);
}

void LevelTracker::decideNext(std::vector<SlotLlr> &llrs)
{
    const Waiting w = m_waiting.front();
    m_waiting.pop_front();
    if (w.paused && !m_paused && m_keyed)
        m_levels = *m_keyed;
    m_paused = w.paused;
    if (!m_paused && !silent(w.energy))
        followQuiet(w.energy);
    const double next = m_waiting.empty() ? 0.0 : m_waiting.front().energy;
    m_neighbours.clear();
    if (m_reading == Reading::Phase)
        neighboursOf(m_neighbours);
    const SlotLlr out = decide(w, std::max({m_previous, w.energy, next}), m_neighbours);
    m_previous = w.energy;
    llrs.push_back(out);
    if (m_reading == Reading::Phase) {
        m_decided.push_back({w.sum, keyedShare(out.keyed), 0});
        if (m_decided.size() > static_cast<std::size_t>(PhaseReference::neighbourSlots))
            m_decided.pop_front();
    }
    if (!m_paused && out.keyed > plainlyKeyed) {
        m_keyed = m_levels;
        followKeyed(w.energy);
    }
}

void LevelTracker::neighboursOf(std::vector<PhaseReference::Neighbour> &out) const
{
    // Those decided, as decided; those still waiting, as their energy said.
    int offset = -static_cast<int>(m_decided.size());
    for (const PhaseReference::Neighbour &n : m_decided)
        out.push_back({n.sum, n.keyed, offset++});
    offset = 1;
    for (const Waiting &w : m_waiting) {
        if (offset > PhaseReference::neighbourSlots)
            break;
        out.push_back({w.sum, w.keyed, offset++});
    }
}

double LevelTracker::snrDb(double bandHz) const
{
    constexpr double leastExcess = 1e-3; // a level figure even when nothing stands out
    const double excess = std::max(contrast() - 1.0, leastExcess);
    return m_summedS > 0.0 ? 10.0 * std::log10(excess / (m_summedS * bandHz)) : 0.0;
}

void LevelTracker::flush(std::vector<SlotLlr> &llrs)
{
    if (!m_started && !m_waiting.empty())
        start();
    while (!m_waiting.empty())
        decideNext(llrs);
}

} // namespace vostrel::cw
