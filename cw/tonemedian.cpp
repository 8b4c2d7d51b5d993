#include "tonemedian.h"

#include <algorithm>
#include <cmath>

namespace vostrel::cw {

namespace {
// The line's slope from the tones of the last two seconds: long enough that
// a steady tone's wander shows as no slope, short enough to follow a drift
// that turns back.
constexpr double lineS = 2.0;
// Tones off their line by more than this (root mean square) lie on none: a
// drift's tracked tone strays by a hertz or two from it.
constexpr double offLineHz = 5.0;
// A steady tone's wander near the noise makes a slope of a few hertz a second
// over lineS; a satellite's Doppler drifts at 10 to 100 Hz/s.
constexpr double leastDriftHzPerS = 5.0;
} // namespace

ToneMedian::ToneMedian(double columnPeriodS, double halfWindowS, double apartHz)
    : m_half(std::max<std::int64_t>(0, std::lround(halfWindowS / columnPeriodS)))
    , m_apartHz(apartHz)
    , m_lineColumns(std::lround(lineS / columnPeriodS))
    , m_leastSlope(leastDriftHzPerS * columnPeriodS)
{
}

double ToneMedian::slope(double toneHz)
{
    // Least squares over the last tones, from sums kept as they come and go.
    const auto accumulate = [this](double x, double y, double sign) {
        m_sumX += sign * x;
        m_sumY += sign * y;
        m_sumXX += sign * x * x;
        m_sumXY += sign * x * y;
        m_sumYY += sign * y * y;
    };
    accumulate(static_cast<double>(m_count++), toneHz, 1.0);
    m_recent.push_back(toneHz);
    if (static_cast<std::int64_t>(m_recent.size()) > m_lineColumns) {
        accumulate(static_cast<double>(m_count - 1 - m_lineColumns), m_recent.front(), -1.0);
        m_recent.pop_front();
    }
    const auto n = static_cast<double>(m_recent.size());
    const double xx = m_sumXX - m_sumX * m_sumX / n;
    const double xy = m_sumXY - m_sumX * m_sumY / n;
    const double yy = m_sumYY - m_sumY * m_sumY / n;
    if (static_cast<std::int64_t>(m_recent.size()) < m_lineColumns || !(xx > 0.0))
        return 0.0; // a line from less than lineS of tones would be a guess
    const double off = (yy - xy * xy / xx) / n;
    const double perColumn = xy / xx;
    return off <= offLineHz * offLineHz && std::abs(perColumn) >= m_leastSlope ? perColumn : 0.0;
}

void ToneMedian::push(const EnvelopeSample &column, std::vector<EnvelopeSample> &out)
{
    if (m_half == 0) { // no window: the tone as it is, at once
        out.push_back(column);
        return;
    }
    m_line += slope(column.toneHz);
    m_waiting.push_back(column);
    m_lines.push_back(m_line);
    m_tones.push_back(column.toneHz - m_line);
    add(column.toneHz - m_line);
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
    const double median = *m_median + m_lines.front();
    if (std::abs(median - column.toneHz) <= m_apartHz)
        column.toneHz = median;
    m_waiting.pop_front();
    m_lines.pop_front();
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
