#pragma once

#include "receiveraudio.h"

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace vostrel::cw {

// The lengths of the keyed elements and of the gaps, in dots of 1.2 / wpm
// seconds. The default is a machine's 1:3:7; a keyer may be heavier or
// lighter, or key a beacon's own proportions.
struct KeyingProportions
{
    double dot = 1.0;
    double elementGap = 1.0; // between the elements of a character
    double dash = 3.0;
    double characterGap = 3.0;
    double wordGap = 7.0;
};

// A listener retuning: the tone jumps by hz at atS, or slides at hzPerS for
// lengthS from atS.
struct ToneStep
{
    double atS = 0.0;
    double hz = 0.0;
};
struct ToneSlide
{
    double atS = 0.0;
    double lengthS = 0.0;
    double hzPerS = 0.0;
};

// A short dip of the tone (spin fading, a neighbour's AGC): from atS for
// lengthS, depthDb deep at its middle.
struct FadingDip
{
    double atS = 0.0;
    double lengthS = 0.0;
    double depthDb = 0.0;
};

// A dip of depthDb and lengthS in the middle of every n-th dash, or anywhere
// within it (none while depthDb is 0).
struct DashDips
{
    double depthDb = 0.0;
    double lengthS = 0.05;
    int every = 1;
    bool anywhere = false; // at a random place within the dash, not in its middle
};

// A tumbling satellite's spin fading: the keyed tone's amplitude falls to
// depthDb under its level and rises back once every periodS (none while
// periodS is 0).
struct SpinFading
{
    double periodS = 0.0;
    double depthDb = 0.0;
};

// A steady carrier in the receiver's audio beside the beacon (the receiver's
// own birdie, another station's carrier): at hz, levelDb over the keyed tone.
struct SteadyCarrier
{
    double hz = 0.0;
    double levelDb = 0.0;
};

// What a transmitter keys before each line: nothing, a steady carrier or a
// garble of random short elements, then a word gap.
enum class Preamble { None, Carrier, Garble };

inline constexpr double squelchOpensS = 0.3;
inline constexpr double squelchClosesS = 0.5;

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

    // How a real transmitter and listener differ from a machine; none of it
    // by default, so a seed gives the same audio as it always did.
    KeyingProportions keying;
    double jitterPercent = 0.0; // each element and gap longer or shorter by up to this
    bool hardKeying = false;    // no keying edges: key clicks
    // An oscillator keyed with the key, not left running: each element
    // starts at a phase of its own.
    bool phasePerElement = false;
    std::vector<ToneStep> toneSteps;
    std::vector<ToneSlide> toneSlides;
    std::vector<FadingDip> dips;
    DashDips dashDips;
    SpinFading spinFading;
    Preamble preamble = Preamble::None;
    double preambleS = 1.0;
    std::vector<SteadyCarrier> carriers;
    // A receiver's squelch: silence (zeros) but from squelchOpensS before each
    // line's keying to squelchClosesS after it.
    bool squelch = false;
    ReceiverConditions receiver; // the receiver's and the sound card's own faults
};

// Keys lines of text as Morse audio on a dot grid, machine-like unless the
// signal says otherwise, with raised-cosine keying edges of 5 ms. Streams:
// render() fills blocks until the end, so recordings of any length take
// little memory.
class CwGenerator
{
public:
    CwGenerator(const CwSignal &signal, const std::vector<std::string> &lines);

    // Fills out from where the last call stopped; returns the samples written,
    // fewer than out.size() only at the end.
    std::size_t render(std::span<float> out);
    std::int64_t totalSamples() const { return m_total; }

    // When each line is keyed, from its first key-down (a preamble's) to its
    // last key-up, in seconds.
    struct Span
    {
        double startS = 0.0;
        double endS = 0.0;
    };
    const std::vector<Span> &lineSpans() const { return m_lineSpans; }

    // Writes the whole signal as a 32-bit float WAV file; false with a message
    // in error when the file cannot be written.
    bool writeWav(const std::string &path, std::string &error);

private:
    struct Keying
    {
        double on = 0.0;
        double off = 0.0;
        double phase = 0.0; // where the tone starts, with phasePerElement
    };
    double keyLevel(double t);
    double dipGain(double t);
    double spinGain(double t) const;
    void retune(double t);

    CwSignal m_signal;
    std::vector<Keying> m_keying;
    std::vector<Span> m_lineSpans;
    std::vector<FadingDip> m_dips;        // by time
    std::vector<ToneStep> m_steps;        // by time
    std::vector<ToneStep> m_slideChanges; // the slide rate changes by hz (per second) at atS
    std::size_t m_nextKey = 0;
    std::size_t m_phasedKey = SIZE_MAX; // the element whose phase the tone has
    std::size_t m_nextDip = 0;
    std::size_t m_nextStep = 0;
    std::size_t m_nextSlideChange = 0;
    std::int64_t m_total = 0;
    std::int64_t m_pos = 0;
    double m_amplitude = 0.0;
    double m_noiseSigma = 0.0;
    double m_phase = 0.0;
    std::vector<double> m_carrierPhases;
    std::vector<double> m_carrierGains; // over the tone's amplitude
    std::size_t m_nextOpen = 0;         // the line span the squelch opens for next
    double m_offsetHz = 0.0;
    double m_driftSign = 1.0;
    double m_lowHz = 0.0;
    double m_highHz = 0.0;
    double m_fadePhase = 0.0;
    double m_retuneHz = 0.0;    // steps and slides so far
    double m_slideHzPerS = 0.0; // slides under way
    std::mt19937_64 m_rng;
    std::normal_distribution<double> m_gauss;
    ReceiverAudio m_receiver;
};

// A beacon frame with random plausible values, laid out as the frame layout
// says: the marker, then fields of digits, each sent as itself or as its cut
// letter at random; a sign place always holds a digit.
// With wordGaps the characters are grouped as listeners hear them
// ("CAS2T FTFT A4T D1U ..."), otherwise sent without word gaps.
std::string randomBeaconFrame(std::mt19937_64 &rng, bool wordGaps);

} // namespace vostrel::cw
