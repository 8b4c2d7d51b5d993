#pragma once

#include "steadycarriers.h"

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

namespace vostrel::cw {

// One column's envelope: the power at the tone over the noise power per bin,
// and the tone's frequency there.
struct EnvelopeSample
{
    float power = 0.0f;
    double toneHz = 0.0;
    bool heard = true; // false: the column was swamped (a click, a burst), read as silence
    // The band's noise in this column alone, in the same units: where a
    // receiver's AGC lifts the noise in the gaps, it lifts this too.
    float background = 1.0f;
    // The strongest bin within a few of the tone, same units: a strong tone
    // that stepped is there before it is followed.
    float nearPower = 0.0f;
};

// Third stage: finds the tone in the spectrogram and follows it, and gives the
// envelope: the power at the tone in each column, in units of the noise power
// per bin. Finding: a long-averaged spectrum, its peak over the median floor;
// a steady carrier (a receiver's birdie, another station's) is no keying, and
// it and its skirts are left out wherever the tone is looked for.
// Following: the peak near the predicted frequency in a spectrum averaged over
// half a second centred on the column, with the drift rate carried through
// pauses; where the tone's phase from one spectrum to the next agrees over
// that half second, the frequency comes from the phase instead, a fraction of
// a bin fine. A step by hand shows in the newest columns before the column
// being decided: the following jumps to it at the column where the new tone
// starts. Columns are kept for a few seconds, so the envelope starts at the
// start of the signal, not only once the tone is found; after that every
// column is decided a quarter second late.
class ToneTracker
{
public:
    ToneTracker(double binHz, double firstBinHz, int bins, double columnPeriodS);

    // Takes one column of bin powers; appends the envelope values now decided
    // to envelope (every column exactly once, in order).
    // spectrum: the same column's complex bins (empty: the phase is not used).
    // heard: false for a column swamped by a click or a burst (given as silence).
    void push(std::span<const float> column, std::span<const std::complex<float>> spectrum,
              std::vector<EnvelopeSample> &envelope, bool heard = true);
    // End of input: decides the columns still held.
    void flush(std::vector<EnvelopeSample> &envelope);

    bool locked() const { return m_locked; }
    double toneHz() const { return m_firstBinHz + m_freqBin * m_binHz; }

private:
    const float *column(std::int64_t index) const;
    void addToSum(std::vector<double> &sum, std::int64_t index, double sign) const;
    double floorOf(const std::vector<double> &spectrum);
    // Moves the frequency one column on (dir +1) or back (dir -1).
    void follow(const std::vector<double> &smoothed, double dir, double phaseBin = -1.0);
    void addPhase(std::span<const std::complex<float>> spectrum);
    // The tone's frequency at column index from the phase, in bins; -1 if the
    // phase does not tell it.
    double phaseBin(std::int64_t index, double predicted) const;
    void emitColumn(std::int64_t index, std::vector<EnvelopeSample> &envelope);
    void decideUpTo(std::int64_t last, std::vector<EnvelopeSample> &envelope);
    void lockOn(std::vector<EnvelopeSample> &envelope);
    void lookForStep(int low, int high);
    void noteLeap(std::span<const float> column, bool heard);
    void measureNoise();
    // The strongest bin of spectrum from low to high that is no steady carrier.
    std::size_t keyedPeak(const std::vector<double> &spectrum, int low, int high) const;

    double m_binHz = 0.0;
    double m_firstBinHz = 0.0;
    int m_bins = 0;
    double m_periodS = 0.0;
    std::int64_t m_halfSpan = 0; // columns each side of the centred average
    std::int64_t m_capacity = 0; // columns kept
    std::int64_t m_recentColumns = 0;
    std::vector<float> m_ring; // m_capacity columns of m_bins
    std::int64_t m_pushed = 0;
    std::int64_t m_decided = 0; // columns before this one have their envelope
    std::vector<double> m_longAverage;
    std::vector<double> m_sum;    // centred sum for column m_sumCentre
    std::vector<double> m_recent; // sum of the newest m_recentColumns columns
    std::int64_t m_sumCentre = -1;
    std::vector<double> m_scratch;
    std::vector<float> m_background; // scratch
    bool m_locked = false;
    double m_freqBin = 0.0;   // the tone, in bins from the first bin
    double m_slopeBins = 0.0; // drift, bins per column
    std::int64_t m_weakColumns = 0;
    std::int64_t m_acquiring = 0;   // columns left to follow faster
    std::int64_t m_leapColumns = 0; // columns in a row far over the noise
    bool m_noiseless = false;       // the band has no noise, only a clean tone
    std::int64_t m_stepAt = -1;     // a step found ahead: the column it starts at
    int m_stepTo = 0;               // and the bin it goes to
    double m_floor = 1.0;
    std::int64_t m_floorAge = 0;
    double m_noise = 1.0;               // per-bin noise power, from the long average
    SteadyCarriers m_carriers;          // left out wherever the tone is looked for
    std::vector<double> m_freqOfColumn; // ring, parallel to m_ring
    std::vector<char> m_heard;          // ring, parallel to m_ring
    // The phase: each column's bins near the tone times the conjugate of the
    // same bins a lag earlier; its angle is the tone's phase advance over
    // the lag.
    std::vector<std::complex<float>> m_lagged; // the last lag's columns of bins
    std::vector<std::complex<double>> m_turn;  // ring, parallel to m_ring
    std::vector<double> m_turnWeight;          // ring: the magnitudes of the products summed
};

} // namespace vostrel::cw
