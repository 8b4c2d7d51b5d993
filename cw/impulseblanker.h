#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

namespace vostrel::cw {

// A spectrogram column as the stages after the blanker take it.
struct BlankedColumn
{
    std::span<const float> power;
    std::span<const std::complex<float>> spectrum; // empty when not heard
    bool heard = true; // false: a click or a burst swamped it, it tells nothing
};

// Between the spectrogram and the tone tracker: keeps clicks, bursts of
// static and absurd samples from the levels that every later stage follows.
// Such a stretch is broadband: the band's background (the bins' mean without
// the strongest, where a keyed tone and its edges are) leaps far over what it
// was, and comes near the peak of the last moments. A keyed tone, however
// strong or hard keyed, raises only its own few bins. A column so swamped is not heard: it
// goes on as silence, so it costs only the characters it covers and nothing
// is made up in it. A stretch so loud that lasts longer than a burst is the
// band's new background, and is heard again.
class ImpulseBlanker
{
public:
    // windowColumns: columns a spectrum window spans (hops in a window).
    ImpulseBlanker(int bins, int windowColumns, double columnPeriodS);

    // Before any stage: samples no audio holds (not finite, or far beyond
    // full scale) made harmless, in place: silence, or the largest a stage
    // can sum without overflow.
    static void guard(std::span<float> samples);

    // One column's bin powers and complex bins; the result stays valid until
    // the next call.
    BlankedColumn push(std::span<const float> power, std::span<const std::complex<float>> spectrum);

private:
    double m_periodS = 0.0;
    std::int64_t m_fillColumns = 0;
    std::vector<float> m_silence;   // a column of zeros
    std::vector<float> m_strongest; // scratch: the strongest bins, largest first
    std::int64_t m_columns = 0;     // up to m_fillColumns
    double m_background = 0.0;      // the band's background power per bin
    double m_peakHold = 0.0;        // the columns' peak, held a little
    std::int64_t m_blanked = 0;     // columns in a row not heard
};

} // namespace vostrel::cw
