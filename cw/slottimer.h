#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace vostrel::cw {

// One dot-long slot of the keying grid: the mean envelope over its middle.
struct Slot
{
    double energy = 0.0;
    double dotS = 0.0; // the dot length when it was cut
};

// Fourth stage: the timing. A machine-keyed beacon keys on a fixed grid of dot
// slots; the keying edges then repeat with the dot length. The dot length and
// the grid phase come from the edge signal's Fourier coefficient at 1/dot,
// searched over 12-35 wpm, refined every quarter second over the last four
// seconds; the envelope is then integrated over each slot (a matched filter).
// Slots are cut 0.4 s behind the newest envelope, so the phase is known from
// edges on both sides; the envelope kept from before the timing was found is
// cut too, so the first characters are not lost.
class SlotTimer
{
public:
    explicit SlotTimer(double columnPeriodS);

    void push(float envelope, std::vector<Slot> &slots);
    void flush(std::vector<Slot> &slots);

    bool locked() const { return m_locked; }
    double wpm() const { return m_locked ? 1.2 / (m_dot * m_periodS) : 0.0; }

private:
    struct Fit
    {
        double dot = 0.0;
        double coherence = 0.0;
        double phase = 0.0; // a slot boundary, in columns
    };
    float at(std::int64_t index) const;
    Fit fit(double dot, std::int64_t from) const;
    Fit search(double lowDot, double highDot, int steps, std::int64_t from) const;
    void estimate();
    void cut(std::vector<Slot> &slots, std::int64_t until);

    double m_periodS = 0.0;
    std::int64_t m_capacity = 0;
    std::vector<float> m_ring;
    std::vector<float> m_edges; // scratch for fits
    std::int64_t m_pushed = 0;
    bool m_locked = false;
    double m_dot = 0.0;  // columns
    double m_next = 0.0; // start of the next slot, columns
    std::int64_t m_lookahead = 0;
};

} // namespace vostrel::cw
