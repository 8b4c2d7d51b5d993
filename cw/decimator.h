#pragma once

#include <span>
#include <vector>

namespace vostrel::cw {

// First stage: brings any input rate from 8 to 192 kHz down to one working rate
// of 8 to 16 kHz by an integer factor: a Kaiser-windowed low-pass (liquid-dsp's
// design) evaluated only at the samples kept. An integer factor keeps this
// stage cheap at high input rates; later stages take their sizes from
// workRate().
class Decimator
{
public:
    explicit Decimator(double inputRate);

    double workRate() const { return m_inputRate / m_factor; }
    int factor() const { return m_factor; }

    // Appends the decimated samples of in to out.
    void process(std::span<const float> in, std::vector<float> &out);

private:
    double m_inputRate = 0.0;
    int m_factor = 1;
    std::vector<float> m_taps;    // reversed and scaled: oldest input first
    std::vector<float> m_history; // the input from the oldest sample the next output reads
};

} // namespace vostrel::cw
