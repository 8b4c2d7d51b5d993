#include "impulseblanker.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vostrel::cw {

namespace {
// Audio is at most full scale (1.0), a float file a little over it; a
// sample of a thousand is no audio, and its square summed over a spectrum
// window stays far inside a float's range.
constexpr float sampleCeiling = 1000.0f;
// The strongest bins left out of the background: a tone's main lobe and the
// first sidelobes, a few of its harmonics.
constexpr double strongestShare = 0.05;
// The background over what it was: a band's noise does not leap 6 dB within
// a few milliseconds, a click or a burst of static does.
constexpr double leap = 4.0;
// The background within 15 dB of the column's peak: broadband (white static
// comes within 8 dB of its own peak bin, a click within a few). The edges of
// a keyed tone, even hard keyed, spread 20 dB and more under its peak.
constexpr double flatness = 0.03;
// A keyed tone's own edges are judged against the tone: the peak is held
// this long, past the end of an element, whose last sliver in a spectrum
// window is broadband too.
constexpr double peakHoldS = 0.05;
// Followed down at once (a quieter band is no click) and up slowly.
constexpr double downGain = 0.2;
constexpr double upS = 0.25;
// A burst lasts a fraction of a second; louder for longer is the band.
constexpr double longestBurstS = 0.5;
} // namespace

ImpulseBlanker::ImpulseBlanker(int bins, int windowColumns, double columnPeriodS)
    : m_periodS(columnPeriodS)
    , m_fillColumns(windowColumns)
    , m_silence(static_cast<std::size_t>(bins), 0.0f)
{
}

void ImpulseBlanker::guard(std::span<float> samples)
{
    for (float &x : samples) {
        if (!std::isfinite(x))
            x = 0.0f;
        else
            x = std::clamp(x, -sampleCeiling, sampleCeiling);
    }
}

BlankedColumn ImpulseBlanker::push(std::span<const float> power,
                                   std::span<const std::complex<float>> spectrum)
{
    const std::size_t n = power.size();
    const auto strong = static_cast<std::size_t>(strongestShare * static_cast<double>(n));
    const std::size_t kept = n - strong;
    if (kept == 0 || kept > n)
        return {power, spectrum, true};
    // The strongest few, largest first, beside the sum of all: no sort.
    m_strongest.assign(strong, -1.0f);
    double total = 0.0;
    double peak = 0.0;
    for (float x : power) {
        total += x;
        peak = std::max(peak, static_cast<double>(x));
        if (strong > 0 && x > m_strongest.back()) {
            auto at = m_strongest.end() - 1;
            while (at != m_strongest.begin() && *(at - 1) < x) {
                *at = *(at - 1);
                --at;
            }
            *at = x;
        }
    }
    const double background = (total - std::accumulate(m_strongest.begin(), m_strongest.end(), 0.0))
                              / static_cast<double>(kept);
    // The first columns' windows are still filling: no background yet.
    if (m_columns < m_fillColumns) {
        ++m_columns;
        m_background = background;
        m_peakHold = peak;
        return {power, spectrum, true};
    }
    m_peakHold = std::max(peak, m_peakHold * std::exp(-m_periodS / peakHoldS));
    const bool swamped = background > leap * m_background && background > flatness * m_peakHold;
    if (swamped && (m_blanked + 1) * m_periodS <= longestBurstS) {
        ++m_blanked;
        return {m_silence, {}, false};
    }
    m_blanked = 0;
    if (swamped)
        m_background = background; // louder for longer than a burst: the band itself
    else
        m_background += (background < m_background ? downGain : m_periodS / upS)
                        * (background - m_background);
    return {power, spectrum, true};
}

} // namespace vostrel::cw
