#pragma once

#include "tonetracker.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace vostrel::cw {

// A stretch of the envelope keyed or not, in seconds on the audio's clock.
struct KeyingRun
{
    bool keyed = false;
    double startS = 0.0;
    double endS = 0.0;
    bool open = false;   // a space still going on: it ends later, endS is now
    bool strong = false; // cut while the keyed level stood far over the noise

    double lengthS() const { return endS - startS; }
};

// Beside the slot timer, for a strong signal: the envelope cut into keyed
// and unkeyed runs, each as long as the transmitter keyed it, whatever its
// proportions. Where the tone stands far over the noise every column is
// plainly keyed or not, and the lengths of the runs tell the timing (see
// ElementTimer) even when it is on no grid of dots.
//
// The threshold lies where the envelope of a keyed edge is halfway up, so a
// run is as long as it was keyed; on a weaker signal it lies higher, at the
// geometric mean of the keyed level and the noise, so noise seldom crosses
// it. Crossing it takes a margin either way, and runs too short to be keyed
// (a spike of noise, a short drop in a dash) are no runs.
//
// The levels start once a few seconds of envelope hold a keyed signal: its
// columns are then cut from the start, so the first characters are kept. The
// keyed level then follows the keyed runs through fading; pauses leave it as
// it was.
class KeyingRuns
{
public:
    explicit KeyingRuns(double columnPeriodS) : m_periodS(columnPeriodS) {}

    // One column's envelope and where the column is centred, seconds. Appends
    // the runs it ends, and while unkeyed the space so far (open).
    void push(const EnvelopeSample &e, double timeS, std::vector<KeyingRun> &out);
    // End of input: the run under way ends.
    void flush(std::vector<KeyingRun> &out);

    // The keyed level over the noise, dB; 0 before the levels start.
    double contrastDb() const;
    // The signal is strong enough to be cut into runs.
    bool strong() const { return m_strong; }

private:
    struct Column
    {
        float power = 0.0f;
        double timeS = 0.0;
        bool heard = true;
    };
    // The levels from the columns held since fromS, if they hold keying.
    void start(double fromS = -1e300);
    void cut(const Column &c, std::vector<KeyingRun> &out);
    void end(double atS, std::vector<KeyingRun> &out);
    void followLevels(double keyedMean);

    double m_periodS = 0.0;
    std::deque<Column> m_held; // the last seconds, the levels start from
    int m_sinceTry = 0;
    bool m_started = false;
    double m_on = 1.0;     // keyed level
    double m_steady = 1.0; // the weakest keyed runs' level of late
    std::deque<double> m_recentMeans;
    int m_overRuns = 0;   // keyed runs in a row far over the keyed level
    double m_noise = 1.0; // noise level
    bool m_strong = false;
    bool m_keyed = false;
    double m_runStartS = 0.0;
    double m_lastS = 0.0;
    double m_runSum = 0.0; // power summed over the keyed run under way
    int m_runColumns = 0;
    bool m_haveRun = false;
    // A crossing not yet long enough to count: where it began.
    bool m_crossing = false;
    double m_crossingS = 0.0;
    double m_crossingSum = 0.0;
    int m_crossingColumns = 0;
};

} // namespace vostrel::cw
