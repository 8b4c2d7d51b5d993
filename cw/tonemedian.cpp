#include "tonemedian.h"

#include <algorithm>
#include <cmath>

namespace vostrel::cw {

ToneMedian::ToneMedian(double columnPeriodS, double halfWindowS, double apartHz)
    : m_half(std::max<std::int64_t>(0, std::lround(halfWindowS / columnPeriodS)))
    , m_apartHz(apartHz)
{
}

void ToneMedian::push(const EnvelopeSample &column, std::vector<EnvelopeSample> &out)
{
    if (m_half == 0) { // no window: the tone as it is, at once
        out.push_back(column);
        return;
    }
    m_waiting.push_back(column);
    m_tones.push_back(column.toneHz);
    add(column.toneHz);
    if (static_cast<std::int64_t>(m_waiting.size()) > m_half)
        release(out);
}

void ToneMedian::flush(std::vector<EnvelopeSample> &out)
{
    while (!m_waiting.empty())
        release(out);
}

void ToneMedian::release(std::vector<EnvelopeSample> &out)
{
    // The window: up to m_half columns before the first waiting, it, and the
    // others waiting (m_half of them, fewer at the end of the input).
    EnvelopeSample column = m_waiting.front();
    if (std::abs(*m_median - column.toneHz) <= m_apartHz)
        column.toneHz = *m_median;
    m_waiting.pop_front();
    out.push_back(column);
    while (static_cast<std::int64_t>(m_tones.size())
           > static_cast<std::int64_t>(m_waiting.size()) + m_half) {
        remove(m_tones.front());
        m_tones.pop_front();
    }
}

// The median is the element at index size / 2. An equal tone goes in after
// those already there.
void ToneMedian::add(double toneHz)
{
    const std::size_t n = m_sorted.size();
    m_sorted.insert(toneHz);
    if (n == 0) {
        m_median = m_sorted.begin();
        return;
    }
    const bool before = toneHz < *m_median;
    if (before && n % 2 == 0)
        --m_median;
    else if (!before && n % 2 == 1)
        ++m_median;
}

void ToneMedian::remove(double toneHz)
{
    const std::size_t n = m_sorted.size();
    if (toneHz == *m_median) {
        const auto next = m_sorted.erase(m_median);
        if (n > 1)
            m_median = n % 2 == 0 ? std::prev(next) : next;
        return;
    }
    const bool before = toneHz < *m_median;
    m_sorted.erase(m_sorted.find(toneHz));
    if (before && n % 2 == 1)
        ++m_median;
    else if (!before && n % 2 == 0)
        --m_median;
}

} // namespace vostrel::cw
