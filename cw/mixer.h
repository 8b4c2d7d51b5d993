#pragma once

#include <complex>
#include <span>
#include <vector>

struct nco_crcf_s; // liquid-dsp's oscillator

namespace vostrel::cw {

// Mixes the working-rate signal down to baseband with the tracked tone
// (liquid-dsp's oscillator, phase-continuous while the tone moves) and sums
// each column's samples: summed again over a dot slot this is the coherent
// matched filter of the slot, 1/dot wide (18 Hz at 22 wpm) instead of the
// spectrogram's 47 Hz.
class Mixer
{
public:
    explicit Mixer(double workRate);
    ~Mixer();
    Mixer(const Mixer &) = delete;
    Mixer &operator=(const Mixer &) = delete;

    // The baseband sum of these samples, mixed with a tone of toneHz.
    std::complex<float> column(std::span<const float> samples, double toneHz);

private:
    double m_rate = 0.0;
    ::nco_crcf_s *m_nco = nullptr;
    std::vector<std::complex<float>> m_in;
    std::vector<std::complex<float>> m_out;
};

} // namespace vostrel::cw
