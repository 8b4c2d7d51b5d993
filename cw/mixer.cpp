#include "mixer.h"

#include <liquid/liquid.h>

#include <numbers>
#include <numeric>

namespace vostrel::cw {

Mixer::Mixer(double workRate) : m_rate(workRate), m_nco(nco_crcf_create(LIQUID_VCO)) {}

Mixer::~Mixer()
{
    nco_crcf_destroy(m_nco);
}

std::complex<float> Mixer::column(std::span<const float> samples, double toneHz)
{
    nco_crcf_set_frequency(m_nco, static_cast<float>(2 * std::numbers::pi * toneHz / m_rate));
    m_in.assign(samples.begin(), samples.end());
    m_out.resize(m_in.size());
    nco_crcf_mix_block_down(m_nco, m_in.data(), m_out.data(), static_cast<unsigned>(m_in.size()));
    return std::accumulate(m_out.begin(), m_out.end(), std::complex<float>{});
}

} // namespace vostrel::cw
