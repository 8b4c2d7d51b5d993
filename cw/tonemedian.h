#pragma once

#include "tonetracker.h"

#include <cstdint>
#include <deque>
#include <limits>
#include <set>
#include <vector>

namespace vostrel::cw {

// Between the tone tracker and the mixer of the dot grid: each column is mixed
// at the median of the tracked tone over a window either side of it. Near the
// noise the tracker strays now and then, by 10 to 40 Hz for a tenth of a
// second, and a slot summed coherently at a tone that far off loses most of
// its energy; a median leaves such strays out, and keeps a step by hand at the
// column where it happens and a slide or a drift on its line. The columns
// come out the half window late. Half a window of nothing passes the tone on
// as it is, at once.
//
// Given how far apart a tone may stand from the median, a column whose tone
// stands further keeps its own: there the tone moved (a drift turning back,
// a slide), and the median is only the steadier where it did not.
//
// A drifting tone's median is taken along its line: the tones of a drift are
// a ramp, and the median of a ramp is only the tone at its middle, as unsteady
// as the tone itself. Each tone goes in less the line (the slope of the last
// tones by least squares, summed column by column), and comes out with it
// back; where those tones do not lie on a line (a step, a stray), there is
// none to take.
class ToneMedian
{
public:
    ToneMedian(double columnPeriodS, double halfWindowS,
               double apartHz = std::numeric_limits<double>::infinity());

    // Appends the columns now decided to out, each once, in order.
    void push(const EnvelopeSample &column, std::vector<EnvelopeSample> &out);
    // End of input: the columns still waiting, with what is known after them.
    void flush(std::vector<EnvelopeSample> &out);

private:
    void release(std::vector<EnvelopeSample> &out);
    // The slope of the last tones, Hz per column; 0 where they lie on no line.
    double slope(double toneHz);
    // The window's tones, sorted, with the median followed as they come and go.
    void add(double toneHz);
    void remove(double toneHz);

    std::int64_t m_half = 0; // columns either side
    double m_apartHz = 0.0;
    // The line: the last tones with their sums for the least squares, and
    // where the line stands, Hz (at each column waiting too).
    std::int64_t m_lineColumns = 0;
    double m_leastSlope = 0.0; // Hz per column
    std::deque<double> m_recent;
    std::int64_t m_count = 0;
    double m_sumX = 0.0;
    double m_sumY = 0.0;
    double m_sumXX = 0.0;
    double m_sumXY = 0.0;
    double m_sumYY = 0.0;
    double m_line = 0.0;
    std::deque<double> m_lines;
    std::deque<EnvelopeSample> m_waiting;     // the columns not yet given
    std::deque<double> m_tones;               // m_half before the first waiting, then theirs
    std::multiset<double> m_sorted;           // m_tones, sorted
    std::multiset<double>::iterator m_median; // the element at half its size
};

} // namespace vostrel::cw
