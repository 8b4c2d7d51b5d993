#include "decimator.h"

#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>

namespace vostrel::cw {

namespace {
constexpr double minWorkRate = 8000.0;
constexpr unsigned filterSemiLength = 8; // symbols each side: ~60 dB of image rejection
constexpr float stopbandDb = 60.0f;
} // namespace

Decimator::Decimator(double inputRate)
    : m_inputRate(inputRate)
    , m_factor(std::max(1, static_cast<int>(std::floor(inputRate / minWorkRate))))
{
    if (m_factor > 1) {
        m_filter = firdecim_rrrf_create_kaiser(static_cast<unsigned>(m_factor), filterSemiLength,
                                               stopbandDb);
        firdecim_rrrf_set_scale(m_filter, 1.0f / static_cast<float>(m_factor));
    }
}

Decimator::~Decimator()
{
    if (m_filter)
        firdecim_rrrf_destroy(m_filter);
}

void Decimator::process(std::span<const float> in, std::vector<float> &out)
{
    if (!m_filter) {
        out.insert(out.end(), in.begin(), in.end());
        return;
    }
    const auto m = static_cast<std::size_t>(m_factor);
    // Complete the group left over from the last block first.
    if (!m_pending.empty()) {
        const std::size_t take = std::min(m - m_pending.size(), in.size());
        m_pending.insert(m_pending.end(), in.begin(),
                         in.begin() + static_cast<std::ptrdiff_t>(take));
        in = in.subspan(take);
        if (m_pending.size() < m)
            return;
        float y = 0.0f;
        firdecim_rrrf_execute(m_filter, m_pending.data(), &y);
        out.push_back(y);
        m_pending.clear();
    }
    const std::size_t groups = in.size() / m;
    if (groups > 0) {
        const std::size_t at = out.size();
        out.resize(at + groups);
        // liquid takes a non-const input pointer but does not write through it.
        firdecim_rrrf_execute_block(m_filter, const_cast<float *>(in.data()),
                                    static_cast<unsigned>(groups), out.data() + at);
    }
    m_pending.assign(in.begin() + static_cast<std::ptrdiff_t>(groups * m), in.end());
}

} // namespace vostrel::cw
