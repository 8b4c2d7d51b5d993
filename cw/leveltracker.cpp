#include "leveltracker.h"

#include <algorithm>
#include <cmath>

namespace vostrel::cw {

namespace {

constexpr std::size_t startSlots = 48;
constexpr double onGain = 0.15; // about seven keyed slots: follows fading of a few seconds
constexpr double offGain = 0.02;
constexpr double maxLlr = 25.0;
constexpr double minContrast = 1.3;
constexpr double maxExcess = 20.0;

} // namespace

void LevelTracker::start()
{
    std::vector<double> sorted = m_held;
    std::sort(sorted.begin(), sorted.end());
    auto quantile = [&sorted](double q) {
        return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))];
    };
    m_off = std::max(quantile(0.25), 1e-9);
    m_on = std::max(quantile(0.9), m_off * minContrast);
    const double spread = quantile(0.4) - quantile(0.1);
    m_offVariance = std::max(spread * spread, 1e-6 * m_off * m_off);
    m_started = true;
}

double LevelTracker::decide(double x)
{
    // Floors keep a clean signal (no noise at all) a matter of the midpoint.
    const double offVar = std::max(m_offVariance, 0.01 * (m_on - m_off) * (m_on - m_off));
    const double onVar = offVar * (1.0 + 2.0 * std::min((m_on - m_off) / m_off, maxExcess));
    const double llr = -0.5 * (x - m_on) * (x - m_on) / onVar - 0.5 * std::log(onVar)
                       + 0.5 * (x - m_off) * (x - m_off) / offVar + 0.5 * std::log(offVar);
    if (x > 0.5 * (m_on + m_off)) {
        m_on += onGain * (x - m_on);
    } else {
        m_off += offGain * (x - m_off);
        m_offVariance += offGain * ((x - m_off) * (x - m_off) - m_offVariance);
    }
    m_off = std::max(m_off, 1e-9);
    m_offVariance = std::max(m_offVariance, 1e-6 * m_off * m_off);
    m_on = std::max(m_on, m_off * minContrast);
    return std::clamp(llr, -maxLlr, maxLlr);
}

void LevelTracker::push(double energy, std::vector<double> &llrs)
{
    if (m_started) {
        llrs.push_back(decide(energy));
        return;
    }
    m_held.push_back(energy);
    if (m_held.size() >= startSlots)
        flush(llrs);
}

void LevelTracker::flush(std::vector<double> &llrs)
{
    if (!m_started && !m_held.empty())
        start();
    for (double x : m_held)
        llrs.push_back(decide(x));
    m_held.clear();
}

} // namespace vostrel::cw
