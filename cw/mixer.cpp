#include "mixer.h"

#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace vostrel::cw {

namespace {
// The tone tracker decides a column up to 8 s late while it looks for the
// tone; the samples of every column it may still give are kept.
constexpr double keptS = 10.0;
constexpr double toneJumpHz = 20.0; // from one column to the next: the tone found again
constexpr double remixS = 1.5;      // mixed again, at most: the start of the keying just found
} // namespace

Mixer::Mixer(double workRate, int hop, int window)
    : m_rate(workRate)
    , m_hop(hop)
    , m_window(window)
    , m_kept(static_cast<std::int64_t>(std::ceil(keptS * workRate)))
    , m_nco(nco_crcf_create(LIQUID_VCO))
{
    m_samples.resize(static_cast<std::size_t>(m_kept));
    m_heard.resize(static_cast<std::size_t>(remixColumns() + 1), 1);
}

std::int64_t Mixer::remixColumns() const
{
    return std::lround(remixS / (m_hop / m_rate));
}

Mixer::~Mixer()
{
    nco_crcf_destroy(m_nco);
}

void Mixer::keep(std::span<const float> samples)
{
    for (float x : samples)
        m_samples[static_cast<std::size_t>(m_samplesIn++ % m_kept)] = x;
}

std::span<const float> Mixer::hopOf(std::int64_t column)
{
    const std::int64_t first = (column + 1) * m_hop - m_window / 2 - m_hop / 2;
    m_hopSamples.clear();
    for (std::int64_t i = first; i < first + m_hop; ++i)
        m_hopSamples.push_back(i >= 0 && i < m_samplesIn && i >= m_samplesIn - m_kept
                                   ? m_samples[static_cast<std::size_t>(i % m_kept)]
                                   : 0.0f);
    return m_hopSamples;
}

std::complex<float> Mixer::mix(std::span<const float> samples, double toneHz)
{
    nco_crcf_set_frequency(m_nco, static_cast<float>(2 * std::numbers::pi * toneHz / m_rate));
    m_in.assign(samples.begin(), samples.end());
    m_out.resize(m_in.size());
    nco_crcf_mix_block_down(m_nco, m_in.data(), m_out.data(), static_cast<unsigned>(m_in.size()));
    return std::accumulate(m_out.begin(), m_out.end(), std::complex<float>{});
}

void Mixer::push(const EnvelopeSample &envelope, std::int64_t firstWanted,
                 std::vector<Baseband> &out)
{
    const std::int64_t t = m_columns++;
    const auto ring = static_cast<std::int64_t>(m_heard.size());
    m_heard[static_cast<std::size_t>(t % ring)] = envelope.heard ? 1 : 0;
    // A column not heard is mixed all the same: the oscillator's phase goes on.
    auto sum = [&](std::int64_t u) {
        const std::complex<float> s = mix(hopOf(u), envelope.toneHz);
        return m_heard[static_cast<std::size_t>(u % ring)] ? s : std::complex<float>{};
    };
    if (t > 0 && std::abs(envelope.toneHz - m_lastToneHz) > toneJumpHz) {
        // Phase-continuous from the first column mixed again on.
        nco_crcf_reset(m_nco);
        for (std::int64_t u = std::max(firstWanted, t - remixColumns()); u < t; ++u)
            out.push_back({u, sum(u)});
    }
    m_lastToneHz = envelope.toneHz;
    out.push_back({t, sum(t)});
}

} // namespace vostrel::cw
