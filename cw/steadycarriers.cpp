#include "steadycarriers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vostrel::cw {

namespace {
constexpr double blockS = 0.5;
constexpr int blocksKept = 5;
constexpr int blocksToKnow = 2; // both steady: a carrier
constexpr double steadyShare = 0.5;
constexpr double overNoise = 2.0;
// A carrier's main lobe reaches 4 bins (62 Hz) either side, the spectrum
// window's first null; 3 bins off it is still strong enough to look keyed.
constexpr int skirtBins = 3;
constexpr float none = std::numeric_limits<float>::infinity();
} // namespace

SteadyCarriers::SteadyCarriers(int bins, double columnPeriodS)
    : m_bins(bins)
    , m_blockColumns(std::max<std::int64_t>(1, std::lround(blockS / columnPeriodS)))
    , m_blockMin(static_cast<std::size_t>(bins), none)
    , m_blockMins(static_cast<std::size_t>(blocksKept * bins), 0.0f)
    , m_carrier(static_cast<std::size_t>(bins), 0)
    , m_steady(static_cast<std::size_t>(bins), 0)
{
}

bool SteadyCarriers::known() const
{
    return m_blocks >= blocksToKnow;
}

void SteadyCarriers::push(std::span<const float> column, std::span<const double> mean, double noise,
                          bool heard)
{
    if (heard) {
        for (int b = 0; b < m_bins; ++b)
            m_blockMin[static_cast<std::size_t>(b)] = std::min(
                m_blockMin[static_cast<std::size_t>(b)], column[static_cast<std::size_t>(b)]);
        ++m_heardInBlock;
    }
    ++m_columns;
    if (++m_inBlock < m_blockColumns)
        return;
    // The first columns' windows start in the silence before the audio; a
    // block a burst swamped whole tells nothing.
    if (m_columns > m_blockColumns && m_heardInBlock > 0)
        endBlock(mean, noise);
    m_inBlock = 0;
    m_heardInBlock = 0;
    std::fill(m_blockMin.begin(), m_blockMin.end(), none);
}

void SteadyCarriers::endBlock(std::span<const double> mean, double noise)
{
    std::copy(m_blockMin.begin(), m_blockMin.end(),
              m_blockMins.begin() + (m_blocks % blocksKept) * m_bins);
    ++m_blocks;
    const auto blocks = static_cast<int>(std::min<std::int64_t>(m_blocks, blocksKept));
    float lows[blocksKept];
    for (int b = 0; b < m_bins; ++b) {
        for (int k = 0; k < blocks; ++k)
            lows[k] = m_blockMins[static_cast<std::size_t>(k * m_bins + b)];
        // The lower median: a carrier stays steady in most blocks.
        std::nth_element(lows, lows + (blocks - 1) / 2, lows + blocks);
        const double typical = lows[(blocks - 1) / 2];
        m_carrier[static_cast<std::size_t>(b)]
            = typical > steadyShare * mean[static_cast<std::size_t>(b)]
              && typical > overNoise * noise;
    }
    for (int b = 0; b < m_bins; ++b) {
        bool near = false;
        for (int k = std::max(0, b - skirtBins); k <= std::min(m_bins - 1, b + skirtBins) && !near;
             ++k)
            near = m_carrier[static_cast<std::size_t>(k)] != 0;
        m_steady[static_cast<std::size_t>(b)] = near;
    }
    m_any = std::find(m_carrier.begin(), m_carrier.end(), 1) != m_carrier.end();
}

} // namespace vostrel::cw
