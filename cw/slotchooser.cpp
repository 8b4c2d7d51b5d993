#include "slotchooser.h"

#include <algorithm>

namespace vostrel::cw {

namespace {
constexpr double keptS
    = 24.0; // of the stream not chosen: as long as either timer holds a start back
constexpr double steadyS = 2.0; // wanted this long before a change
} // namespace

void SlotChooser::push(Source from, const SlotRatio &slot)
{
    queue(from).push_back(slot);
    m_newestS = std::max(m_newestS, slot.endS);
}

void SlotChooser::take(std::optional<Source> maybe, bool betweenLines, std::vector<SlotRatio> &out)
{
    if (!maybe && !m_forwarded)
        return;
    const Source wanted = maybe.value_or(m_wanted);
    if (wanted != m_wanted) {
        m_wanted = wanted;
        m_wantedSinceS = m_newestS;
    }
    // Before anything went on, the first stream ready takes the first line.
    if (wanted != m_active && betweenLines
        && (!m_forwarded || m_newestS - m_wantedSinceS >= steadyS))
        m_active = wanted;
    std::deque<SlotRatio> &mine = queue(m_active);
    for (const SlotRatio &s : mine) {
        // After a change, what the other stream has already covered is done.
        if (m_forwarded && s.endS <= m_lastEndS)
            continue;
        out.push_back(s);
        m_lastEndS = s.endS;
        m_forwarded = true;
    }
    mine.clear();
    std::deque<SlotRatio> &other = queue(m_active == Source::Grid ? Source::Runs : Source::Grid);
    while (!other.empty()
           && ((m_forwarded && other.front().endS <= m_lastEndS)
               || other.front().endS < other.back().endS - keptS))
        other.pop_front();
}

} // namespace vostrel::cw
