#pragma once

#include <vector>

namespace vostrel::cw {

// Fifth stage: the keyed and the noise energy of the slots, followed through
// fading, and each slot's log-likelihood ratio of "keyed" over "not keyed"
// (exponential noise energy against the noncentral chi-square of a tone).
// Fading is told from the keyed level followed fast against slowly; while the
// signal fades, the keyed level is followed faster and taken lower. The first
// slots are held until there are enough to start the levels from their
// distribution.
class LevelTracker
{
public:
    // Appends the ratios now decided to llrs.
    void push(double energy, std::vector<double> &llrs);
    void flush(std::vector<double> &llrs);

    // While frozen the levels stay: in a pause between frames there is no
    // keying to follow, and noise taken for keying would wear the keyed level down.
    void freeze(bool frozen) { m_frozen = frozen; }

    // The keyed energy over the noise energy of a slot.
    double contrast() const { return m_on / m_off; }
    bool started() const { return m_started; }

private:
    double decide(double energy);
    void start();

    std::vector<double> m_held;
    bool m_started = false;
    bool m_frozen = false;
    double m_on = 2.0;
    double m_off = 1.0;
    double m_slow = 2.0;    // the keyed energy followed slowly
    double m_fadeVar = 0.0; // mean square log ratio of the fast and slow keyed levels
    double m_fading = 0.0;  // 0 steady to 1 fading
};

} // namespace vostrel::cw
