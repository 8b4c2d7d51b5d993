#pragma once

#include "mixer.h"

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

namespace vostrel::cw {

// One dot-long slot of the keying grid.
struct Slot
{
    double energy = 0.0;        // coherent: the squared baseband sum over the slot, per column
    double dotS = 0.0;          // the dot length when it was cut
    bool paused = false;        // cut in a pause between frames, no keying seen
    double summedS = 0.0;       // the audio the slot sums, seconds (its columns' hops)
    double end = 0.0;           // where the slot ends, in columns
    std::complex<double> sum{}; // the baseband sum, over the root of its columns: |sum|^2 is energy
};

// Fourth stage: the timing. A machine-keyed beacon keys on a fixed grid of dot
// slots. With the right dot length and grid phase, the envelope integrated
// over each slot (a matched filter) is purely keyed or purely not, so the
// slot means spread most; a wrong dot length spreads them alike at every
// phase. The dot length (12-35 wpm) and phase that beat the other phases most
// are found over all the envelope kept (a strong tone's compressed first, so
// one fading deeply is timed on its troughs too), then followed: the dot
// length every second over all kept, the phase every 0.1 s over the keying
// since the last pause. Slots are cut 0.1 s behind the newest envelope, so
// the phase is known from keying on both sides; the envelope kept from before
// the timing was found is cut too, so the first characters are kept.
//
// Light keying fits other grids as tidily (two dots, two thirds of one):
// where the keying stands plainly over the noise, the grid is also judged by
// its runs, which on the dot's grid are Morse: dots and element gaps of one
// slot, dashes of two to five.
//
// Between frames the beacon pauses, and the next frame may start on another
// grid phase. A pause is half a second's envelope below the keyed level for
// keyingPauseS (pauses.h); in it slots are cut a second behind. When keying
// resumes its slots wait until two seconds of it have been fitted for the new
// phase, then are cut on that grid: a frame's first characters cost latency,
// its last do not.
class SlotTimer
{
public:
    explicit SlotTimer(double columnPeriodS);

    // envelope: power at the tone over noise (for the timing); mixed: the
    // mixer's output for the column, its baseband sum last (summed over a
    // slot for its energy), after earlier columns mixed again at a better
    // tone: those not yet in a slot take the new sum.
    void push(float envelope, std::span<const Baseband> mixed, std::vector<Slot> &out);
    void flush(std::vector<Slot> &out);

    // Columns from here on are in no slot yet.
    std::int64_t firstUncut() const;

    bool locked() const { return m_locked; }
    double wpm() const { return m_locked ? 1.2 / (m_dot * m_periodS) : 0.0; }

private:
    struct Fit
    {
        double dot = 0.0;
        double score = 0.0;
        double average = 0.0;
        double phase = 0.0; // a slot boundary, in columns
    };
    float at(std::int64_t index) const;
    Fit fit(double dot, std::int64_t from) const;
    Fit search(double lowDot, double highDot, int steps, std::int64_t from, double *median,
               std::vector<Fit> *all = nullptr) const;
    struct Runs
    {
        double likeness = -1.0; // of Morse: below zero, too few runs to tell
        int changes = 0;        // keyed to not and back
    };
    Runs runs(const Fit &grid) const;
    // The best fit among the search's peaks whose runs are plainly like
    // Morse, if any; judged: whether any peak's runs could be judged.
    Fit likeMorse(const std::vector<Fit> &fits, double top, bool *judged) const;
    // The best fit refined, or the longest of its multiples fitting about as well.
    Fit longest(Fit best, double slowest) const;
    bool givesWay(const Fit &held, const Fit &chosen) const;
    enum class Envelope { AsItIs, Compressed };
    // The envelope's prefix sums over the last seconds; whether compressed.
    bool window(double seconds, Envelope envelope = Envelope::AsItIs);
    enum class State { Keying, Paused, Settling };
    double keyedLevel(std::int64_t from);
    void followActivity();
    void settle();
    void estimate(bool atEnd);
    void findDot(bool atEnd);
    void cut(std::vector<Slot> &out, std::int64_t until);
    double m_periodS = 0.0;
    std::int64_t m_capacity = 0;
    std::vector<float> m_ring;
    std::vector<std::complex<float>> m_baseband;
    std::vector<double> m_prefix; // scratch: prefix sums of the envelope window
    std::int64_t m_pushed = 0;
    std::int64_t m_from = 0; // first column of the window
    bool m_locked = false;
    State m_state = State::Keying;
    std::int64_t m_keyingFrom = 0; // where the keying of this frame began, columns
    int m_quietFor = 0;            // estimates in a row without keying
    double m_activitySum = 0.0;    // the envelope over the last half second
    double m_keyedLevel = 0.0;
    std::vector<float> m_sorted; // scratch
    std::int64_t m_estimates = 0;
    double m_dot = 0.0;       // columns
    double m_candidate = 1.0; // the last fit before the lock
    double m_next = 0.0;      // start of the next slot, columns
    std::int64_t m_lookahead = 0;
};

} // namespace vostrel::cw
