#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace vostrel::cw {

// A click: one sample of value (full scale, or an absurd float such as 1e20
// or NaN) at atS.
struct Click
{
    double atS = 0.0;
    double value = 1.0;
};

// A burst of static: full-scale noise from atS for lengthS.
struct StaticBurst
{
    double atS = 0.0;
    double lengthS = 0.0;
};

// What a receiver and its sound card do to the audio, applied in this order:
// AGC, audio band-pass, volume, clicks and static, clipping, quantisation.
// Nothing by default.
struct ReceiverConditions
{
    double agcReleaseS = 0.0; // an AGC recovering with this time constant, when > 0
    double bandLowHz = 0.0;   // an audio band-pass from bandLowHz to bandHighHz,
    double bandHighHz = 0.0;  // when bandHighHz > 0
    double gainDb = 0.0;      // the volume
    std::vector<Click> clicks;
    std::vector<StaticBurst> bursts;
    std::optional<double> clipDbfs; // the sound card saturates at this level
    int bits = 0;                   // the sound card's resolution, when > 0
};

// Passes generated audio through a receiver's conditions, a sample at a time
// in order. A value passes unchanged when no condition is set.
class ReceiverAudio
{
public:
    ReceiverAudio(const ReceiverConditions &conditions, double sampleRate, std::uint64_t seed);

    double next(double x);

private:
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double z1 = 0.0, z2 = 0.0;
        double run(double x);
    };
    // Fourth-order Butterworth band-pass: two high-pass and two low-pass sections.
    static std::vector<Biquad> bandPass(double lowHz, double highHz, double sampleRate);
    double agc(double x);
    double clickOrStatic(double x);
    double quantise(double x) const;

    ReceiverConditions m_conditions;
    double m_sampleRate;
    std::int64_t m_pos = 0;
    std::vector<Biquad> m_band;
    std::vector<Biquad> m_agcDetector;
    double m_agcPower = 0.0;
    double m_agcAttack = 0.0;
    double m_agcRelease = 0.0;
    double m_gain = 1.0;
    double m_clip = 0.0;
    std::size_t m_nextClick = 0;
    std::size_t m_nextBurst = 0;
    std::mt19937_64 m_rng;
};

} // namespace vostrel::cw
