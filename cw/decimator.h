#pragma once

#include <span>
#include <vector>

struct firdecim_rrrf_s; // liquid-dsp's decimator

namespace vostrel::cw {

// First stage: brings any input rate from 8 to 192 kHz down to one working rate
// of 8 to 16 kHz by an integer factor, with liquid-dsp's polyphase decimator.
// An integer factor keeps this stage cheap at high input rates; later stages
// take their sizes from workRate().
class Decimator
{
public:
    explicit Decimator(double inputRate);
    ~Decimator();
    Decimator(const Decimator &) = delete;
    Decimator &operator=(const Decimator &) = delete;

    double workRate() const { return m_inputRate / m_factor; }
    int factor() const { return m_factor; }

    // Appends the decimated samples of in to out.
    void process(std::span<const float> in, std::vector<float> &out);

private:
    double m_inputRate = 0.0;
    int m_factor = 1;
    ::firdecim_rrrf_s *m_filter = nullptr;
    std::vector<float> m_pending; // fewer than factor() samples left from the last block
};

} // namespace vostrel::cw
