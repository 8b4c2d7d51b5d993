#include "slottimer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vostrel::cw {

namespace {

constexpr double keptS = 8.0;
constexpr double windowS = 4.0;
constexpr double firstFitS = 2.5;
constexpr double everyS = 0.25;
constexpr double lookaheadS = 0.4;
constexpr double minWpm = 11.5;
constexpr double maxWpm = 36.0;
constexpr double lockCoherence = 0.12;
constexpr double followGain = 0.25;

} // namespace

SlotTimer::SlotTimer(double columnPeriodS)
    : m_periodS(columnPeriodS)
    , m_capacity(std::lround(keptS / columnPeriodS))
    , m_lookahead(std::lround(lookaheadS / columnPeriodS))
{
    m_ring.resize(static_cast<std::size_t>(m_capacity));
}

float SlotTimer::at(std::int64_t index) const
{
    index = std::clamp(index, std::max<std::int64_t>(0, m_pushed - m_capacity), m_pushed - 1);
    return m_ring[static_cast<std::size_t>(index % m_capacity)];
}

SlotTimer::Fit SlotTimer::fit(double dot, std::int64_t from) const
{
    std::complex<double> sum = 0.0;
    double total = 0.0;
    const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi / dot);
    std::complex<double> turn = 1.0;
    for (std::size_t i = 0; i < m_edges.size(); ++i) {
        sum += static_cast<double>(m_edges[i]) * turn;
        total += m_edges[i];
        turn *= step;
        if (i % 256 == 255)
            turn /= std::abs(turn);
    }
    Fit f;
    f.dot = dot;
    f.coherence = total > 0 ? std::abs(sum) / total : 0.0;
    const double phase = -std::arg(sum) / (2 * std::numbers::pi) * dot;
    f.phase = static_cast<double>(from) + phase;
    return f;
}

SlotTimer::Fit SlotTimer::search(double lowDot, double highDot, int steps, std::int64_t from) const
{
    Fit best;
    for (int i = 0; i <= steps; ++i) {
        const double dot = lowDot * std::pow(highDot / lowDot, static_cast<double>(i) / steps);
        const Fit f = fit(dot, from);
        if (f.coherence > best.coherence)
            best = f;
    }
    return best;
}

void SlotTimer::estimate()
{
    const std::int64_t windowColumns = std::lround(windowS / m_periodS);
    const std::int64_t from
        = std::max<std::int64_t>({2, m_pushed - windowColumns, m_pushed - m_capacity + 2});
    const std::int64_t to = m_pushed - 3;
    if (to - from < 32)
        return;
    // Edges: the rise or fall of a lightly smoothed envelope.
    m_edges.clear();
    auto smooth = [this](std::int64_t t) { return at(t) + at(t + 1); };
    for (std::int64_t t = from; t < to; ++t)
        m_edges.push_back(std::abs(smooth(t + 1) - smooth(t - 2)));

    const double dotAt = [this](double wpm) { return 1.2 / wpm / m_periodS; }(1.0);
    if (!m_locked) {
        Fit best = search(dotAt / maxWpm, dotAt / minWpm, 200, from);
        best = search(best.dot * 0.99, best.dot * 1.01, 20, from);
        // The grid of a dot also fits half a dot: prefer the longer one.
        if (best.dot * 2 <= dotAt / minWpm) {
            const Fit twice = search(best.dot * 1.98, best.dot * 2.02, 20, from);
            if (twice.coherence > 0.8 * best.coherence)
                best = twice;
        }
        if (best.coherence < lockCoherence)
            return;
        m_locked = true;
        m_dot = best.dot;
        const double oldest = static_cast<double>(std::max<std::int64_t>(0, m_pushed - m_capacity));
        m_next = best.phase + std::ceil((oldest - best.phase) / m_dot) * m_dot;
        return;
    }
    const Fit best = search(m_dot * 0.97, m_dot * 1.03, 30, from);
    if (best.coherence < lockCoherence)
        return;
    m_dot += followGain * (best.dot - m_dot);
    const Fit now = fit(m_dot, from);
    const double grid = now.phase + std::round((m_next - now.phase) / m_dot) * m_dot;
    m_next = grid;
}

void SlotTimer::cut(std::vector<Slot> &slots, std::int64_t until)
{
    while (m_next + m_dot <= static_cast<double>(until)) {
        const auto first = static_cast<std::int64_t>(std::ceil(m_next + 0.2 * m_dot));
        const auto last
            = std::max(first, static_cast<std::int64_t>(std::floor(m_next + 0.8 * m_dot)));
        double sum = 0.0;
        for (std::int64_t t = first; t <= last; ++t)
            sum += at(t);
        slots.push_back({sum / static_cast<double>(last - first + 1), m_dot * m_periodS});
        m_next += m_dot;
    }
}

void SlotTimer::push(float envelope, std::vector<Slot> &slots)
{
    m_ring[static_cast<std::size_t>(m_pushed % m_capacity)] = envelope;
    ++m_pushed;
    const std::int64_t every = std::lround(everyS / m_periodS);
    if (m_pushed % every == 0 && m_pushed * m_periodS >= firstFitS)
        estimate();
    if (m_locked)
        cut(slots, m_pushed - m_lookahead);
}

void SlotTimer::flush(std::vector<Slot> &slots)
{
    if (!m_locked)
        estimate();
    if (m_locked)
        cut(slots, m_pushed);
}

} // namespace vostrel::cw
