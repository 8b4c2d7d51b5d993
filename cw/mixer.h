#pragma once

#include "tonetracker.h"

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

struct nco_crcf_s; // liquid-dsp's oscillator

namespace vostrel::cw {

// One column's baseband sum, by the column's index.
struct Baseband
{
    std::int64_t column = 0;
    std::complex<float> sum;
};

// Mixes the working-rate signal down to baseband with the tracked tone
// (liquid-dsp's oscillator, phase-continuous while the tone moves) and sums
// each column's samples: summed again over a dot slot this is the coherent
// matched filter of the slot, 1/dot wide (18 Hz at 22 wpm) instead of the
// spectrogram's 47 Hz. Each column sums one hop of samples, centred where the
// spectrogram's window for it is, so a slot of n columns sums n hops.
//
// When the tone is found again after a pause in which the following had
// wandered off, the columns of the last moments are mixed again at the tone
// found, so a frame's first characters are heard at its tone: the samples are
// kept for as long as the tone tracker may decide a column late. A column not
// heard (swamped by a click or a burst) sums to nothing.
class Mixer
{
public:
    // hop, window: the spectrogram's, in working-rate samples.
    Mixer(double workRate, int hop, int window);
    ~Mixer();
    Mixer(const Mixer &) = delete;
    Mixer &operator=(const Mixer &) = delete;

    // Working-rate samples as they come, before the columns they complete.
    void keep(std::span<const float> samples);
    // The next column's envelope (its tone); appends its baseband to out,
    // after the columns mixed again if the tone jumped, oldest first.
    // firstWanted: columns before it are used up (cut into slots); they are
    // not mixed again.
    void push(const EnvelopeSample &envelope, std::int64_t firstWanted, std::vector<Baseband> &out);

private:
    std::int64_t remixColumns() const;
    std::span<const float> hopOf(std::int64_t column);
    std::complex<float> mix(std::span<const float> samples, double toneHz);

    double m_rate = 0.0;
    int m_hop = 0;
    int m_window = 0;
    std::int64_t m_kept = 0;      // samples kept
    std::vector<float> m_samples; // ring
    std::int64_t m_samplesIn = 0;
    std::int64_t m_columns = 0; // columns mixed
    std::vector<char> m_heard;  // ring: of the columns that may be mixed again
    double m_lastToneHz = 0.0;
    ::nco_crcf_s *m_nco = nullptr;
    std::vector<float> m_hopSamples;
    std::vector<std::complex<float>> m_in;
    std::vector<std::complex<float>> m_out;
};

} // namespace vostrel::cw
