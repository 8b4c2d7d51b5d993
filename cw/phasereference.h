#pragma once

#include <complex>
#include <span>

namespace vostrel::cw {

// Beside the level tracker, for a recording: a slot's phase foretold from the
// slots around it. A transmitter that keys its amplifier after an oscillator
// left running keeps the tone's phase from element to element; mixed at a
// steady tone, the keyed slots around a slot then show the phase its tone
// must have, and the slot is read coherently: noise must fall in that phase
// to pass for keying, not only be loud. The tone left over after mixing
// turns the phase a little from slot to slot: that turn is the one that adds
// the neighbours up most.
//
// How far the neighbours foretell the phase is told twice. By how well they
// agree with one another: only their products with each other count, so
// noise and keyed slots of unrelated phase add nothing. And by how well the
// phase foretold has matched plainly keyed slots lately: a transmitter that
// keys its oscillator, or a tone that wanders, foretells nothing, and the
// slots are read by their energy alone, as without this stage.
class PhaseReference
{
public:
    struct Neighbour
    {
        std::complex<double> sum{}; // the slot's baseband sum: |sum|^2 is its energy
        double keyed = 0.0;         // how likely it was keyed, 0 to 1
        int offset = 0;             // slots from the one foretold, not 0
    };
    // The phase foretold as a von Mises distribution: its mean direction
    // (unit length; none without neighbours) and concentration, 0 where it
    // foretells nothing.
    struct Foretold
    {
        std::complex<double> direction{};
        double concentration = 0.0;
    };

    // Slots either side whose phase foretells a slot's: those that find the
    // tone's turn per slot; the nearest referenceSlots of them make the
    // reference, where the turn found matters least.
    static constexpr int neighbourSlots = 10;
    static constexpr int referenceSlots = 5;

    // noise: a slot's noise energy.
    Foretold foretell(std::span<const Neighbour> neighbours, double noise) const;
    // A slot whose energy alone says it was plainly keyed: how well its phase
    // was foretold, whatever the trust then.
    void learn(std::complex<double> sum, const Foretold &foretold);
    // The log-likelihood ratio of a tone of energy signal in the slot over
    // noise alone, with its phase foretold; concentration 0 gives the ratio of
    // the energy alone.
    static double toneRatio(double signal, double noise, std::complex<double> sum,
                            const Foretold &foretold);

private:
    double m_agreement = 0.0; // the mean cosine of foretold and plainly keyed phases, lately
};

} // namespace vostrel::cw
