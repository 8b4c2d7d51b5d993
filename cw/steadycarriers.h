#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vostrel::cw {

// Beside the tone tracker: which bins hold a steady carrier (a receiver's
// birdie, another station's carrier), to be left out wherever the keyed tone
// is looked for. A keyed tone falls to the noise in every gap and the noise
// falls far below its mean; a carrier does neither. So a bin whose lowest
// power in most of the last few half-second blocks stays over half its mean
// (and well over the noise) is a carrier, and a strong carrier's skirts, as
// steady and noisy enough to look keyed, are left out with it.
class SteadyCarriers
{
public:
    SteadyCarriers(int bins, double columnPeriodS);

    // One column's bin powers; mean: each bin's long average, noise: the noise
    // power per bin, in the same units. heard: false for a column a click or
    // a burst swamped (its zeros say nothing of the band).
    void push(std::span<const float> column, std::span<const double> mean, double noise,
              bool heard = true);

    // Enough blocks seen to tell a carrier from keying.
    bool known() const;
    bool any() const { return m_any; }
    bool steady(std::size_t bin) const { return m_steady[bin] != 0; }

private:
    void endBlock(std::span<const double> mean, double noise);

    int m_bins = 0;
    std::int64_t m_blockColumns = 1;
    std::int64_t m_inBlock = 0;
    std::int64_t m_heardInBlock = 0;
    std::int64_t m_columns = 0;
    std::int64_t m_blocks = 0;
    std::vector<float> m_blockMin;  // the block under way
    std::vector<float> m_blockMins; // ring of blocks x bins
    std::vector<char> m_carrier;    // by bin
    std::vector<char> m_steady;     // by bin: a carrier or its skirts
    bool m_any = false;
};

} // namespace vostrel::cw
