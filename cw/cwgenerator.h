#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace vostrel::cw {

// How the test signal sounds. The signal-to-noise ratio is the tone's power
// while keyed over the noise power in a 2500 Hz band, as radio amateurs state it.
struct CwSignal
{
    double wpm = 22.0; // PARIS timing: a dot lasts 1.2 / wpm seconds
    double toneHz = 1000.0;
    double driftHzPerS = 0.0; // the tone wanders at this rate, bouncing within +-500 Hz
    double fadingDb = 0.0;    // slow fading of +-fadingDb, a 5 s period
    bool noise = false;       // false: a clean tone
    double snrDb = 0.0;       // with noise
    double sampleRate = 48000.0;
    std::uint64_t seed = 1;
    double leadInS = 1.0; // silence before the first line
    double pauseS = 5.0;  // silence after every line
};

// Keys lines of text as Morse audio on an exact dot grid, machine-like, with
// raised-cosine keying edges of 5 ms. Streams: render() fills blocks until the
// end, so recordings of any length take little memory.
class CwGenerator
{
public:
    CwGenerator(const CwSignal &signal, const std::vector<std::string> &lines);

    // Fills out from where the last call stopped; returns the samples written,
    // fewer than out.size() only at the end.
    std::size_t render(std::span<float> out);
    std::int64_t totalSamples() const { return m_total; }

    // Writes the whole signal as a 32-bit float WAV file; false with a message
    // in error when the file cannot be written.
    bool writeWav(const std::string &path, std::string &error);

private:
    struct Keying
    {
        double on = 0.0;
        double off = 0.0;
    };
    double keyLevel(double t);

    CwSignal m_signal;
    std::vector<Keying> m_keying;
    std::size_t m_nextKey = 0;
    std::int64_t m_total = 0;
    std::int64_t m_pos = 0;
    double m_amplitude = 0.0;
    double m_noiseSigma = 0.0;
    double m_phase = 0.0;
    double m_offsetHz = 0.0;
    double m_driftSign = 1.0;
    double m_lowHz = 0.0;
    double m_highHz = 0.0;
    double m_fadePhase = 0.0;
    std::mt19937_64 m_rng;
    std::normal_distribution<double> m_gauss;
};

// A beacon frame with random plausible values, laid out as the frame layout
// says: the marker, then fields of digits, each sent as itself or as its cut
// letter at random; a sign place always holds a digit.
// With wordGaps the characters are grouped as listeners hear them
// ("CAS2T FTFT A4T D1U ..."), otherwise sent without word gaps.
std::string randomBeaconFrame(std::mt19937_64 &rng, bool wordGaps);

} // namespace vostrel::cw
