#pragma once

#include "elementtimer.h"

#include <deque>
#include <optional>
#include <vector>

namespace vostrel::cw {

// Before the character decider: two streams of slots come in, the slot
// timer's (a grid of dots, matched filters: the one that hears a weak signal)
// and the element timer's (runs as long as they were keyed: the one that
// reads a strong signal of any timing). One goes on to the decider. The
// choice changes only between lines, where the decider has nothing under
// way, and only to a stream wanted for a while (a signal near the border
// between them would otherwise toss a line's first slots between the two),
// so a line is read by one of them from its first slot to its last;
// the other's slots are kept for a few seconds, so the first slots of a
// line are there when it takes over.
class SlotChooser
{
public:
    enum class Source { Grid, Runs };

    void push(Source from, const SlotRatio &slot);
    // wanted: the stream that should read the signal now, none while that is
    // not known yet (a strong signal whose timing is still being learnt: the
    // first line waits for it); betweenLines: the decider has nothing under
    // way. Appends the slots that go on.
    void take(std::optional<Source> wanted, bool betweenLines, std::vector<SlotRatio> &out);

    Source active() const { return m_active; }

private:
    std::deque<SlotRatio> &queue(Source s) { return s == Source::Grid ? m_grid : m_runs; }

    std::deque<SlotRatio> m_grid;
    std::deque<SlotRatio> m_runs;
    Source m_active = Source::Grid;
    Source m_wanted = Source::Grid;
    double m_wantedSinceS = 0.0; // when the stream wanted now was first wanted
    double m_newestS = 0.0;      // the newest slot's end, either stream
    bool m_forwarded = false;
    double m_lastEndS = 0.0; // where the last slot that went on ends
};

} // namespace vostrel::cw
