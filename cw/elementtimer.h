#pragma once

#include "keyingruns.h"

#include <deque>
#include <initializer_list>
#include <optional>
#include <vector>

namespace vostrel::cw {

// One slot for the character decider: its log-likelihood ratio of keyed over
// not keyed, the dot length it stands for and where it ends, seconds.
struct SlotRatio
{
    double llr = 0.0;
    double dotS = 0.0;
    double endS = 0.0;
};

// Runs to slots, for a strong signal: the lengths of dots and dashes and of
// the gaps between elements, characters and words are learnt from the runs
// as they are keyed (the recent ones sorted into their kinds around the
// lengths known so far), so keying of any proportions (light or heavy, a
// dash of 2.5 or 4 dots, a beacon's own) is read as what it means. Each run
// is told by the kind it is nearest (on a log scale, between the kinds'
// lengths), which takes a jitter of a tenth of an element in its stride.
// Each kind then goes to the decider as the slots of a machine's keying: a
// dot one keyed slot, a dash three, the gaps one, three and seven slots
// unkeyed, longer silences a slot for each third of a character gap. A key
// held far longer than a dash (a carrier) is no element: silence.
//
// Runs are held until a dozen elements have shown both kinds of mark; then
// the held ones go out, so the first characters are kept.
class ElementTimer
{
public:
    void push(const KeyingRun &run, std::vector<SlotRatio> &out);
    // End of input: a mark still waiting for the gap after it goes out.
    void flush(std::vector<SlotRatio> &out);

    // The timing has been learnt: slots go out.
    bool ready() const { return m_ready; }
    // The share of the recent runs that lie near the length of their kind:
    // near one for keying read cleanly, less where noise or fading breaks it.
    double fit() const;
    // The timing is known and the runs lie near it: read cleanly enough to
    // go by (entered at a high fit, left only at a clearly lower one).
    bool clean() const { return m_ready && m_clean; }
    // The keying speed (PARIS), from the character gap.
    double wpm() const { return m_ready ? 1.2 / unitS() : 0.0; }

private:
    void learn();
    void judge(double lengthS, std::initializer_list<double> kinds);
    void give(const KeyingRun &run, std::vector<SlotRatio> &out);
    void emit(const KeyingRun &run, std::vector<SlotRatio> &out);
    void slots(int count, bool keyed, double fromS, double toS, std::vector<SlotRatio> &out) const;
    int spaceSlots(double lengthS) const;
    double unitS() const { return m_charGap / 3.0; }
    bool carrier(const KeyingRun &run) const;
    double longestGap() const;

    std::deque<double> m_marks;  // recent marks' lengths, seconds
    std::deque<double> m_spaces; // recent gaps' lengths within lines
    std::deque<KeyingRun> m_held;
    std::deque<bool> m_near; // recent runs: near their kind's length
    bool m_clean = false;
    bool m_ready = false;
    double m_dot = 0.0;
    double m_dash = 0.0;
    double m_elementGap = 0.0;
    double m_charGap = 0.0;
    double m_wordGap = 0.0;
    double m_openStartS = -1.0; // the open space given slots so far
    int m_given = 0;
    double m_givenEndS = 0.0;               // where the last of them ends
    std::optional<KeyingRun> m_pendingMark; // waiting for the gap after it
    std::optional<KeyingRun> m_pendingGap;  // a short gap after it: a drop, if a mark follows
};

} // namespace vostrel::cw
