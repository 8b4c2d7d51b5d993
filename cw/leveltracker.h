#pragma once

#include "phasereference.h"
#include "slotllr.h"
#include "slottimer.h"

#include <complex>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace vostrel::cw {

// Fifth stage: the keyed and the noise energy of the slots, followed through
// fading, and each slot's log-likelihood ratio of "keyed" over "not keyed"
// (exponential noise energy against the noncentral chi-square of a tone).
// Fading is told from the keyed level followed fast against slowly; while the
// signal fades, the keyed level is followed faster and taken lower. Near the
// noise, where one keyed slot tells the level poorly, a steady signal's level
// is followed more slowly. The first slots are held until there are enough to
// start the levels from their distribution.
//
// In a pause between frames there is no keying to follow, and noise taken for
// keying after a frame's end would wear the keyed level down: from the
// pause's first slot the levels are those of the frame's last plainly keyed
// slot, and they stay until the next frame.
//
// Beside the ratio of keyed over not keyed, each slot's ratios for a dash that
// fades for a moment, so the decider can tell a dip from a gap.
//
// A click or a burst that got through moves the levels only so far.
//
// A tumbling satellite's spin fading takes a strong tone 10 to 20 dB down
// and back every second or two, faster than the keyed level follows. Where
// the slots around one stand far over the noise, the keying there is read
// against their own level, not the keyed level of the peaks: each slot waits
// for the next. Such fading is told to the decoder, which then reads the
// grid: runs cut against the peaks' level lose what the troughs keyed.
//
// A recording's slots may be read with their phase too (PhaseReference): each
// then waits for the slots after it that foretell its phase.
class LevelTracker
{
public:
    enum class Reading {
        Energy, // a slot by its energy alone
        Phase,  // and by its phase, foretold from the slots around it
    };
    explicit LevelTracker(Reading reading = Reading::Energy);

    // Appends the ratios now decided to llrs.
    void push(const Slot &slot, std::vector<SlotLlr> &llrs);
    void flush(std::vector<SlotLlr> &llrs);

    // The keyed energy over the noise energy of a slot.
    double contrast() const { return m_levels.on / m_levels.off; }
    // The keyed tone's power over the noise in bandHz, dB. A slot sums its
    // audio coherently: its noise is that of a band as wide as one over the
    // time summed, and the keyed excess over it is the tone's power over the
    // noise there.
    double snrDb(double bandHz) const;
    bool started() const { return m_started; }
    // The keyed slots of late span more than spin fading's depth.
    bool fadingDeeply() const { return m_fadingDeeply; }

private:
    struct Levels
    {
        double on = 2.0;
        double off = 1.0;
        double slow = 2.0;    // the keyed energy followed slowly
        double fast = 2.0;    // and at full rate, whatever the noise
        double fadeVar = 0.0; // mean square log ratio of the fast and slow keyed levels
        double fading = 0.0;  // 0 steady to 1 fading
    };
    struct Waiting
    {
        double energy = 0.0;
        bool paused = false;
        std::complex<double> sum{}; // the slot's baseband sum
        double keyed = 0.0;         // how likely keyed, at the levels when it came
    };
    static Levels levelsOf(std::vector<double> energies);
    // local: the highest energy of the slot and the two beside it;
    // neighbours: the slots around it, for its phase.
    SlotLlr decide(const Waiting &slot, double local,
                   std::span<const PhaseReference::Neighbour> neighbours);
    double noiseUnder(double level) const;
    double signalAt(double level) const;
    // How likely a slot of this energy is keyed, at the levels now.
    double keyedProbability(double energy) const;
    void neighboursOf(std::vector<PhaseReference::Neighbour> &out) const;
    void decideNext(std::vector<SlotLlr> &llrs);
    void start();
    bool silent(double energy) const;
    void followQuiet(double energy);
    void followKeyed(double energy);

    Reading m_reading = Reading::Energy;
    std::deque<Waiting> m_waiting; // held until the levels start, then until the slots after
    PhaseReference m_phase;
    std::deque<PhaseReference::Neighbour> m_decided;     // the latest slots decided, newest last
    std::vector<PhaseReference::Neighbour> m_neighbours; // scratch
    double m_previous = 0.0;                             // the energy of the slot decided last
    bool m_started = false;
    bool m_paused = false;
    Levels m_levels;
    std::optional<Levels> m_keyed;    // as they were after the last plainly keyed slot
    double m_summedS = 0.0;           // a slot's audio, seconds, averaged over the slots
    std::deque<double> m_recent;      // the latest slots' energies, outside pauses
    double m_quiet = 1.0;             // their noise, from their quietest
    std::deque<double> m_keyedRecent; // the latest plainly keyed slots' energies
    bool m_fadingDeeply = false;
};

} // namespace vostrel::cw
