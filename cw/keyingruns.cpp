#include "keyingruns.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vostrel::cw {

namespace {

constexpr double startS = 3.0;           // envelope the levels start from
constexpr int startEvery = 25;           // columns between tries to start
constexpr double keyedQuantile = 0.95;   // of the columns held: the keyed level
constexpr double startContrastDb = 10.0; // a keyed signal, not noise alone
constexpr double relevelS = 0.5;         // unkeyed this long: the levels are looked at again
constexpr double relevelWindowS = 1.0;   // the envelope looked at: the newest, as it falls on
constexpr double keyedShare = 0.5;       // of the keyed level: a column keyed, for ...
constexpr double minKeyedS = 0.1;        // ... this much of them: keying to start from
// Strong enough to cut into runs: a keyed level this far over the noise in
// the spectrogram's 47 Hz (0 dB in 2500 Hz gives 17 dB), left only when it
// falls well below.
constexpr double strongDb = 14.0;
constexpr double weakDb = 11.0;
constexpr double halfway = 0.25;           // of the keyed power: a keyed edge halfway up
const double margin = std::numbers::sqrt2; // over or under the threshold by this to cross it
constexpr double minRunS = 0.012;          // shorter than any keyed element or gap up to 40 wpm
constexpr double levelGain = 0.3;          // of a keyed run's mean in the keyed level (log)
constexpr double maxStep = 2.3;     // a run's mean counts at most tenfold off the level (log)
constexpr int overRunsToFollow = 3; // runs in a row far over the level: the new level
// Strong or not goes by the weakest keyed runs of late (a low quantile of
// their means): a fading signal's troughs, not its peaks, say how it reads.
constexpr std::size_t keptMeans = 40;
constexpr double weakQuantile = 0.1;
constexpr double edgeTailS = 0.03; // a keyed edge's tail in the envelope (the spectrogram's window)
constexpr float toneOverLifted = 1000.0f; // 30 dB over the background: plainly keyed
constexpr double noiseGain = 0.002;       // of an unkeyed column in the noise level
// The noise from a low quantile of the columns, clear of keying even where
// most are keyed: exponential noise power's 20th percentile over its mean.
constexpr double noiseQuantile = 0.2;
constexpr double stepped = 0.25; // of the keyed level: 6 dB under it
const double noiseAtQuantile = -std::log(1.0 - noiseQuantile);

} // namespace

double KeyingRuns::contrastDb() const
{
    return m_started ? 10.0 * std::log10(m_steady / m_noise) : 0.0;
}

void KeyingRuns::push(const EnvelopeSample &e, double timeS, std::vector<KeyingRun> &out)
{
    // Over the column's own background where that is above the usual noise:
    // noise an AGC lifts in the gaps is not taken for keying. A tone far over
    // the background is keying whatever the background (which then holds the
    // tone's own leakage on a clean signal).
    // A tone a listener stepped is strong in a bin beside the one followed
    // until the following gets there; noise there stays far under the keyed
    // level, so it is not taken.
    const float tone
        = m_started && e.nearPower > stepped * m_on ? std::max(e.power, e.nearPower) : e.power;
    const float power
        = tone < e.background * toneOverLifted ? tone / std::max(1.0f, e.background) : tone;
    const Column c{e.heard && std::isfinite(power) ? std::max(0.0f, power) : 0.0f, timeS, e.heard};
    m_held.push_back(c);
    while (m_held.front().timeS < timeS - startS)
        m_held.pop_front();
    const bool tryNow = ++m_sinceTry % startEvery == 0;
    if (m_started) {
        // Nothing keyed over the threshold for a while, yet the envelope
        // since holds keying: the signal fell far (a deep fade, the tone
        // followed off its peak, the noise measured anew after a burst). The
        // levels start again from it.
        if (tryNow && !m_keyed && timeS - m_runStartS > relevelS)
            start(std::max(m_runStartS + edgeTailS, timeS - relevelWindowS));
        cut(c, out);
        return;
    }
    if (tryNow)
        start();
    if (m_started) {
        for (const Column &h : m_held)
            cut(h, out);
        m_held.clear();
    }
}

void KeyingRuns::flush(std::vector<KeyingRun> &out)
{
    if (!m_started && !m_held.empty()) {
        start();
        if (m_started) {
            for (const Column &h : m_held)
                cut(h, out);
        }
        m_held.clear();
    }
    if (m_started && m_haveRun)
        end(m_lastS, out);
    m_held.clear();
    m_haveRun = false;
}

void KeyingRuns::start(double fromS)
{
    std::vector<float> powers;
    powers.reserve(m_held.size());
    // A column swamped by a click or a burst tells nothing of the levels.
    for (const Column &h : m_held) {
        if (h.timeS >= fromS && h.heard)
            powers.push_back(h.power);
    }
    if (powers.empty())
        return;
    auto at = [&powers](double q) {
        const auto k = powers.begin()
                       + static_cast<std::ptrdiff_t>(q * static_cast<double>(powers.size() - 1));
        std::nth_element(powers.begin(), k, powers.end());
        return static_cast<double>(*k);
    };
    const double noise = std::max(at(noiseQuantile) / noiseAtQuantile, 1e-12);
    const double on = at(keyedQuantile);
    if (10.0 * std::log10(on / noise) < startContrastDb)
        return;
    // Keying, not the tail or the rise of a keyed edge alone.
    const auto keyed = std::count_if(powers.begin(), powers.end(),
                                     [on](float p) { return p > keyedShare * on; });
    if (static_cast<double>(keyed) * m_periodS < minKeyedS)
        return;
    if (m_started && on > margin * std::max(std::sqrt(m_on * m_noise), halfway * m_on))
        return; // keying the threshold would have cut
    m_started = true;
    m_on = on;
    m_steady = on;
    m_noise = noise;
    m_strong = contrastDb() >= strongDb;
}

void KeyingRuns::cut(const Column &c, std::vector<KeyingRun> &out)
{
    const double threshold = std::max(std::sqrt(m_on * m_noise), halfway * m_on);
    const bool over = c.power > threshold * margin;
    const bool under = c.power < threshold / margin;
    if (!m_haveRun) {
        m_haveRun = true;
        m_keyed = over;
        m_runStartS = c.timeS;
        m_runSum = 0.0;
        m_runColumns = 0;
    }
    m_lastS = c.timeS;
    const bool leaving = m_keyed ? under : over;
    const bool staying = m_keyed ? over : under;
    if (leaving && !m_crossing) {
        m_crossing = true;
        m_crossingS = c.timeS;
        m_crossingSum = 0.0;
        m_crossingColumns = 0;
    } else if (staying && m_crossing) {
        // Back before it counted: a spike or a drop, part of the run.
        m_crossing = false;
        m_runSum += m_crossingSum;
        m_runColumns += m_crossingColumns;
    }
    if (m_crossing) {
        m_crossingSum += c.power;
        ++m_crossingColumns;
        if (c.timeS - m_crossingS >= minRunS) {
            const double from = m_crossingS;
            const double sum = m_crossingSum;
            const int columns = m_crossingColumns;
            m_crossing = false;
            end(from, out);
            m_keyed = !m_keyed;
            m_runStartS = from;
            m_runSum = sum;
            m_runColumns = columns;
        }
    } else {
        m_runSum += c.power;
        ++m_runColumns;
        // The noise from the gaps, past the keyed edge's tail.
        if (!m_keyed && under && c.heard && c.timeS - m_runStartS >= edgeTailS)
            m_noise += noiseGain * (c.power - m_noise);
    }
    if (!m_keyed && !m_crossing)
        out.push_back({false, m_runStartS, c.timeS, true, m_strong});
}

void KeyingRuns::end(double atS, std::vector<KeyingRun> &out)
{
    if (m_keyed && m_runColumns > 0)
        followLevels(m_runSum / m_runColumns);
    out.push_back({m_keyed, m_runStartS, atS, false, m_strong});
}

void KeyingRuns::followLevels(double keyedMean)
{
    if (!(keyedMean > 0.0))
        return;
    // A click or a burst that got through is no keying: one run far over the
    // level does not move it.
    // Keying that goes on so (the levels were taken low, the signal rose)
    // is the new level.
    if (std::log(keyedMean / m_on) > maxStep) {
        if (++m_overRuns < overRunsToFollow)
            return;
        m_on = keyedMean;
    }
    m_overRuns = 0;
    const double step = std::clamp(std::log(keyedMean / m_on), -maxStep, maxStep);
    m_on *= std::exp(levelGain * step);
    m_recentMeans.push_back(keyedMean);
    if (m_recentMeans.size() > keptMeans)
        m_recentMeans.pop_front();
    std::vector<double> sorted(m_recentMeans.begin(), m_recentMeans.end());
    const auto weak
        = sorted.begin()
          + static_cast<std::ptrdiff_t>(weakQuantile * static_cast<double>(sorted.size() - 1));
    std::nth_element(sorted.begin(), weak, sorted.end());
    m_steady = *weak;
    const double c = contrastDb();
    m_strong = m_strong ? c >= weakDb : c >= strongDb;
}

} // namespace vostrel::cw
