#include "decimator.h"

#include <liquid/liquid.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace vostrel::cw {

namespace {
constexpr double minWorkRate = 8000.0;
constexpr unsigned filterSemiLength = 8; // symbols each side: ~60 dB of image rejection
constexpr float stopbandDb = 60.0f;
// Independent partial sums, so the compiler may keep them in vector registers.
constexpr std::size_t lanes = 8;

float dot(const float *taps, const float *x, std::size_t n)
{
    std::array<float, lanes> acc{};
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes)
        for (std::size_t l = 0; l < lanes; ++l)
            acc[l] += taps[i + l] * x[i + l];
    float sum = 0.0f;
    for (; i < n; ++i)
        sum += taps[i] * x[i];
    for (const float a : acc)
        sum += a;
    return sum;
}
} // namespace

Decimator::Decimator(double inputRate)
    : m_inputRate(inputRate)
    , m_factor(std::max(1, static_cast<int>(std::floor(inputRate / minWorkRate))))
{
    if (m_factor == 1)
        return;
    const auto m = static_cast<unsigned>(m_factor);
    // Cut off at the working rate's Nyquist frequency.
    std::vector<float> h(2 * m * filterSemiLength + 1);
    liquid_firdes_kaiser(static_cast<unsigned>(h.size()), 0.5f / static_cast<float>(m), stopbandDb,
                         0.0f, h.data());
    m_taps.assign(h.rbegin(), h.rend());
    for (float &t : m_taps)
        t /= static_cast<float>(m_factor); // unit gain in the pass band
    // Before the first sample: silence.
    m_history.assign(m_taps.size() - 1, 0.0f);
}

void Decimator::process(std::span<const float> in, std::vector<float> &out)
{
    if (m_factor == 1) {
        out.insert(out.end(), in.begin(), in.end());
        return;
    }
    // Each output is the filter at the first input sample of its group.
    m_history.insert(m_history.end(), in.begin(), in.end());
    std::size_t first = 0; // the next output's oldest sample
    for (; first + m_taps.size() <= m_history.size(); first += static_cast<std::size_t>(m_factor))
        out.push_back(dot(m_taps.data(), m_history.data() + first, m_taps.size()));
    m_history.erase(m_history.begin(), m_history.begin() + static_cast<std::ptrdiff_t>(first));
}

} // namespace vostrel::cw
