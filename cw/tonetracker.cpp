#include "tonetracker.h"

#include "pauses.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vostrel::cw {

namespace {

constexpr double lowHz = 200.0;
// A column's background: the median of its bins this far from the tone and
// beyond, clear of the tone's own spread and keying edges.
constexpr double backgroundClearHz = 100.0;
constexpr int backgroundStride = 3; // every third bin: as good a median, a third of the work
constexpr double highHz = 3000.0;
constexpr double halfSpanS = 0.25; // the centred average spans half a second
constexpr double keptS = 8.0;
constexpr double longAverageS = 1.5;
constexpr double minFindS = 0.75;
constexpr double findContrast = 1.8;   // peak over floor of the long average
constexpr double trackContrast = 1.5;  // peak over floor of the centred average
constexpr double refindContrast = 2.5; // peak over floor of the centred average
constexpr double strayContrast = 4.0;  // a peak elsewhere over the centred average where followed
constexpr double maxDriftHzPerS = 80.0;
// The strongest bin this near the tone (62 Hz), for a strong signal's keying:
// a listener's small step by hand is keyed from its first element on; a
// larger one from where the following jumps to it (stepBins).
constexpr int nearBins = 4;
constexpr int searchBins = 2;
constexpr double frequencyGain = 0.03; // a smooth track: its jitter costs the slots more than a lag
constexpr double slopeGain = 0.000225;
// The phase: a lag of half a spectrum window (little shared noise; the angle
// wraps only 31 Hz off the line), the bins either side of the tone, and how
// much of the products' magnitude must agree in angle over the centred half
// second for the phase to be taken. Its gains are slower than the peak's
// would allow: a steady line keeps the slots' energy.
constexpr int lagColumns = 4;
constexpr int phaseBins = 2;
constexpr double phaseCoherence = 0.15;
constexpr double phaseGain = 0.05;
constexpr double phaseSlopeGain = 0.000625;
constexpr double phaseAgreesBins = 0.6;
constexpr double acquireS = 0.5; // after the tone is found again, followed faster for this long
constexpr double acquireFaster = 2.0;
constexpr double recentS = 0.15;
constexpr double resumeContrast = 4.0; // peak over floor of the newest columns
// A listener's step by hand shows in the newest columns a quarter second
// before the column being decided; the following jumps at the column where
// the new tone starts. Nearer than this (31 Hz) the following glides there
// in time.
constexpr int stepBins = 2;
// A band whose noise leapt and stayed (a squelch opening after silence, a
// receiver switched on): the impulse blanker lets it through after a burst's
// length; the noise the envelope is taken against then starts again from
// it, instead of rising over the long average's time, during which every
// level would read many times too loud. A column's median is taken against
// the noise per bin every few columns.
constexpr int leapStride = 8;
constexpr double bandLeap = 4.0;
constexpr double leapS = 0.1;
// A floor this far under the long average's peak is no noise, only a clean
// tone's splatter (a band with noise stands within 40 dB of a keyed peak).
constexpr double noiselessFloor = 1e-5;

} // namespace

ToneTracker::ToneTracker(double binHz, double firstBinHz, int bins, double columnPeriodS)
    : m_binHz(binHz)
    , m_firstBinHz(firstBinHz)
    , m_bins(bins)
    , m_periodS(columnPeriodS)
    , m_halfSpan(std::max<std::int64_t>(1, std::lround(halfSpanS / columnPeriodS)))
    , m_capacity(std::lround(keptS / columnPeriodS))
    , m_recentColumns(std::lround(recentS / columnPeriodS))
    , m_carriers(bins, columnPeriodS)
{
    m_ring.resize(static_cast<std::size_t>(m_capacity * m_bins));
    m_freqOfColumn.resize(static_cast<std::size_t>(m_capacity));
    m_heard.resize(static_cast<std::size_t>(m_capacity), 1);
    m_longAverage.assign(static_cast<std::size_t>(m_bins), 0.0);
    m_sum.assign(static_cast<std::size_t>(m_bins), 0.0);
    m_scratch.resize(static_cast<std::size_t>(m_bins));
    m_lagged.resize(static_cast<std::size_t>(lagColumns * m_bins));
    m_turn.resize(static_cast<std::size_t>(m_capacity));
    m_turnWeight.resize(static_cast<std::size_t>(m_capacity));
    m_recent.assign(static_cast<std::size_t>(m_bins), 0.0);
    m_freqBin = (1000.0 - m_firstBinHz) / m_binHz;
}

const float *ToneTracker::column(std::int64_t index) const
{
    return m_ring.data() + (index % m_capacity) * m_bins;
}

void ToneTracker::addToSum(std::vector<double> &sum, std::int64_t index, double sign) const
{
    if (index < 0 || index >= m_pushed || index < m_pushed - m_capacity)
        return;
    const float *c = column(index);
    for (int b = 0; b < m_bins; ++b)
        sum[static_cast<std::size_t>(b)] += sign * c[b];
}

double ToneTracker::floorOf(const std::vector<double> &spectrum)
{
    m_scratch = spectrum;
    const auto mid = m_scratch.begin() + static_cast<std::ptrdiff_t>(m_scratch.size() / 2);
    std::nth_element(m_scratch.begin(), mid, m_scratch.end());
    return std::max(*mid, 1e-30);
}

void ToneTracker::follow(const std::vector<double> &smoothed, double dir, double phaseBin)
{
    const double lowBin = (lowHz - m_firstBinHz) / m_binHz;
    const double highBin = (highHz - m_firstBinHz) / m_binHz;
    const double predicted = std::clamp(m_freqBin + dir * m_slopeBins, lowBin, highBin);
    const int centre = static_cast<int>(std::lround(predicted));
    int best = -1;
    for (int b = std::max(1, centre - searchBins); b <= std::min(m_bins - 2, centre + searchBins);
         ++b) {
        if (best < 0
            || smoothed[static_cast<std::size_t>(b)] > smoothed[static_cast<std::size_t>(best)])
            best = b;
    }
    // The floor moves slowly: its median is taken every eighth column.
    if (m_floorAge++ % 8 == 0)
        m_floor = floorOf(smoothed);
    const double floor = m_floor;
    if (best < 0 || smoothed[static_cast<std::size_t>(best)] < trackContrast * floor) {
        m_freqBin = predicted;
        ++m_weakColumns;
        return;
    }
    m_weakColumns = 0;
    const double maxSlope = maxDriftHzPerS * m_periodS / m_binHz;
    const double l = smoothed[static_cast<std::size_t>(best - 1)];
    const double c = smoothed[static_cast<std::size_t>(best)];
    const double r = smoothed[static_cast<std::size_t>(best + 1)];
    const double denom = l - 2 * c + r;
    const double peak = best + (denom < 0 ? std::clamp(0.5 * (l - r) / denom, -0.5, 0.5) : 0.0);
    // The phase is finer, but its angle wraps: it must agree with the peak.
    if (phaseBin >= 0.0 && std::abs(phaseBin - peak) < phaseAgreesBins) {
        const double error = phaseBin - predicted;
        const double faster = m_acquiring > 0 ? acquireFaster : 1.0;
        m_freqBin = std::clamp(predicted + faster * phaseGain * error, lowBin, highBin);
        m_slopeBins = std::clamp(m_slopeBins + dir * faster * faster * phaseSlopeGain * error,
                                 -maxSlope, maxSlope);
        return;
    }
    const double error = peak - predicted;
    m_freqBin = std::clamp(predicted + frequencyGain * error, lowBin, highBin);
    m_slopeBins = std::clamp(m_slopeBins + dir * slopeGain * error, -maxSlope, maxSlope);
}

void ToneTracker::addPhase(std::span<const std::complex<float>> spectrum)
{
    const std::int64_t u = m_pushed;
    std::complex<float> *lagged = m_lagged.data() + (u % lagColumns) * m_bins; // column u - lag
    std::complex<double> turn = 0.0;
    double weight = 0.0;
    if (static_cast<int>(spectrum.size()) == m_bins) {
        if (u >= lagColumns) {
            // Near where the tone is expected: this column is decided a
            // quarter second after the last one decided.
            const double expected = m_freqBin + m_slopeBins * static_cast<double>(u - m_decided);
            const auto centre = static_cast<int>(std::lround(expected));
            for (int b = std::max(0, centre - phaseBins);
                 b <= std::min(m_bins - 1, centre + phaseBins); ++b) {
                const std::complex<double> x
                    = std::complex<double>(spectrum[static_cast<std::size_t>(b)])
                      * std::conj(std::complex<double>(lagged[b]));
                turn += x;
                weight += std::abs(x);
            }
        }
        std::copy(spectrum.begin(), spectrum.end(), lagged);
    } else {
        std::fill(lagged, lagged + m_bins, std::complex<float>{});
    }
    // The product belongs to the middle of the lag.
    const std::int64_t c = u - lagColumns / 2;
    if (c >= 0) {
        m_turn[static_cast<std::size_t>(c % m_capacity)] = turn;
        m_turnWeight[static_cast<std::size_t>(c % m_capacity)] = weight;
    }
}

double ToneTracker::phaseBin(std::int64_t index, double predicted) const
{
    // Over the centred half second, the products turned back by the phase
    // advance of the predicted line (frequency and drift): what is left is
    // the tone's offset from that line, if the angles agree.
    const std::int64_t span = m_halfSpan - lagColumns / 2 - 1;
    const std::int64_t newest = m_pushed - 1 - lagColumns / 2;
    const double lagS = lagColumns * m_periodS;
    const std::int64_t first = std::max<std::int64_t>({0, index - span, newest - m_capacity + 1});
    const std::int64_t last = std::min(index + span, newest);
    if (last - first < span)
        return -1.0;
    const double startHz
        = m_firstBinHz + (predicted + m_slopeBins * static_cast<double>(first - index)) * m_binHz;
    std::complex<double> back = std::polar(1.0, -2 * std::numbers::pi * startHz * lagS);
    const std::complex<double> step
        = std::polar(1.0, -2 * std::numbers::pi * m_slopeBins * m_binHz * lagS);
    std::complex<double> sum = 0.0;
    double weight = 0.0;
    for (std::int64_t c = first; c <= last; ++c) {
        sum += m_turn[static_cast<std::size_t>(c % m_capacity)] * back;
        weight += m_turnWeight[static_cast<std::size_t>(c % m_capacity)];
        back *= step;
    }
    if (!(weight > 0.0) || std::abs(sum) < phaseCoherence * weight)
        return -1.0;
    return predicted + std::arg(sum) / (2 * std::numbers::pi * lagS) / m_binHz;
}

void ToneTracker::emitColumn(std::int64_t index, std::vector<EnvelopeSample> &envelope)
{
    const double f = std::clamp(m_freqOfColumn[static_cast<std::size_t>(index % m_capacity)], 0.0,
                                m_bins - 1.001);
    const int b = static_cast<int>(f);
    const double frac = f - b;
    const float *c = column(index);
    const double power = (1 - frac) * c[b] + frac * c[b + 1];
    float near = 0.0f;
    for (int i = std::max(0, b - nearBins); i <= std::min(m_bins - 1, b + 1 + nearBins); ++i)
        near = std::max(near, c[i]);
    const int clear = static_cast<int>(std::ceil(backgroundClearHz / m_binHz));
    m_background.clear();
    for (int i = 0; i < m_bins; i += backgroundStride) {
        if (std::abs(i - b) > clear)
            m_background.push_back(c[i]);
    }
    float background = 1.0f;
    if (!m_background.empty()) {
        const auto mid
            = m_background.begin() + static_cast<std::ptrdiff_t>(m_background.size() / 2);
        std::nth_element(m_background.begin(), mid, m_background.end());
        background = static_cast<float>(*mid / m_noise / std::numbers::ln2);
    }
    envelope.push_back({static_cast<float>(power / m_noise), m_firstBinHz + f * m_binHz,
                        m_heard[static_cast<std::size_t>(index % m_capacity)] != 0, background,
                        static_cast<float>(near / m_noise)});
}

void ToneTracker::decideUpTo(std::int64_t last, std::vector<EnvelopeSample> &envelope)
{
    for (std::int64_t t = m_decided; t <= last; ++t) {
        if (m_sumCentre == t - 1) {
            addToSum(m_sum, t + m_halfSpan, 1.0);
            addToSum(m_sum, t - m_halfSpan - 1, -1.0);
        } else {
            std::fill(m_sum.begin(), m_sum.end(), 0.0);
            for (std::int64_t u = t - m_halfSpan; u <= t + m_halfSpan; ++u)
                addToSum(m_sum, u, 1.0);
        }
        m_sumCentre = t;
        if (m_acquiring > 0)
            --m_acquiring;
        if (t == m_stepAt) {
            m_freqBin = m_stepTo;
            m_acquiring = std::lround(acquireS / m_periodS);
        }
        follow(m_sum, 1.0,
               m_locked ? phaseBin(t, std::clamp(m_freqBin + m_slopeBins, 0.0, m_bins - 1.0))
                        : -1.0);
        m_freqOfColumn[static_cast<std::size_t>(t % m_capacity)] = m_freqBin;
        emitColumn(t, envelope);
    }
    m_decided = std::max(m_decided, last + 1);
}

void ToneTracker::lookForStep(int low, int high)
{
    const auto here = static_cast<std::size_t>(std::clamp<long>(std::lround(m_freqBin), low, high));
    const std::size_t peak = keyedPeak(m_recent, low, high);
    if (std::abs(static_cast<long>(peak) - static_cast<long>(here)) < stepBins
        || !(m_recent[peak] > strayContrast * m_recent[here])
        || !(m_recent[peak] > resumeContrast * floorOf(m_recent)))
        return;
    // The first column not yet decided where the new tone stands over the
    // old and over its own mean (keyed, not a gap's noise).
    const double mean = m_recent[peak] / static_cast<double>(m_recentColumns);
    for (std::int64_t u = m_decided; u < m_pushed; ++u) {
        const float *c = column(u);
        if (c[peak] > c[here] && c[peak] > mean) {
            m_stepAt = u;
            m_stepTo = static_cast<int>(peak);
            return;
        }
    }
}

void ToneTracker::measureNoise()
{
    // A signal without any noise has no floor: keep the envelope finite.
    const double peak = *std::max_element(m_longAverage.begin(), m_longAverage.end());
    const double floor = floorOf(m_longAverage);
    m_noise = std::max(floor, std::max(peak, 1e-20) * 1e-9);
    m_noiseless = floor < noiselessFloor * peak;
}

void ToneTracker::noteLeap(std::span<const float> col, bool heard)
{
    // From the start the long average is still filling, and a band without
    // noise holds only a tone's own splatter: no leap to tell.
    if (m_pushed % leapStride != 0 || static_cast<double>(m_pushed) * m_periodS < longAverageS
        || m_noiseless)
        return;
    m_scratch.assign(col.begin(), col.begin() + m_bins);
    const auto mid = m_scratch.begin() + static_cast<std::ptrdiff_t>(m_scratch.size() / 2);
    std::nth_element(m_scratch.begin(), mid, m_scratch.end());
    m_leapColumns = heard && *mid > bandLeap * m_noise ? m_leapColumns + leapStride : 0;
    if (static_cast<double>(m_leapColumns) * m_periodS < leapS)
        return;
    // The band since is the band: its average starts again from the columns
    // since the leap.
    std::fill(m_longAverage.begin(), m_longAverage.end(), 0.0);
    const std::int64_t since = std::min(m_leapColumns, m_capacity);
    for (std::int64_t u = m_pushed - since; u < m_pushed; ++u)
        addToSum(m_longAverage, u, 1.0 / static_cast<double>(since));
    measureNoise();
    m_leapColumns = 0;
}

std::size_t ToneTracker::keyedPeak(const std::vector<double> &spectrum, int low, int high) const
{
    if (!m_carriers.any())
        return static_cast<std::size_t>(
            std::max_element(spectrum.begin() + low, spectrum.begin() + high + 1)
            - spectrum.begin());
    std::size_t best = static_cast<std::size_t>(low);
    bool found = false;
    for (auto b = static_cast<std::size_t>(low); b <= static_cast<std::size_t>(high); ++b) {
        if (!m_carriers.steady(b) && (!found || spectrum[b] > spectrum[best])) {
            best = b;
            found = true;
        }
    }
    if (!found) // carriers everywhere (a comb of hum): none can be left out
        return static_cast<std::size_t>(
            std::max_element(spectrum.begin() + low, spectrum.begin() + high + 1)
            - spectrum.begin());
    return best;
}

void ToneTracker::lockOn(std::vector<EnvelopeSample> &envelope)
{
    m_locked = true;
    m_slopeBins = 0.0;
    // Follow the tone back through the columns kept, so the envelope of the
    // signal heard before the tone was found is taken at the right frequency.
    const std::int64_t start = std::max<std::int64_t>(m_decided, m_pushed - 1 - m_halfSpan);
    const std::int64_t first = std::max<std::int64_t>(m_decided, m_pushed - m_capacity);
    const double found = m_freqBin;
    std::vector<double> sum(static_cast<std::size_t>(m_bins), 0.0);
    for (std::int64_t u = start - m_halfSpan; u <= start + m_halfSpan; ++u)
        addToSum(sum, u, 1.0);
    for (std::int64_t t = start; t >= first; --t) {
        if (t < start) {
            addToSum(sum, t - m_halfSpan, 1.0);
            addToSum(sum, t + m_halfSpan + 1, -1.0);
        }
        follow(sum, -1.0);
        m_freqOfColumn[static_cast<std::size_t>(t % m_capacity)] = m_freqBin;
    }
    for (std::int64_t t = m_decided; t < first; ++t) // older than what is kept: none in practice
        m_freqOfColumn[static_cast<std::size_t>(t % m_capacity)] = m_freqBin;
    for (std::int64_t t = m_decided; t < start; ++t)
        emitColumn(t, envelope);
    m_decided = start;
    m_freqBin = found;
    m_slopeBins = 0.0;
    m_sumCentre = -1;
    decideUpTo(start, envelope);
}

void ToneTracker::push(std::span<const float> col, std::span<const std::complex<float>> spectrum,
                       std::vector<EnvelopeSample> &envelope, bool heard)
{
    m_heard[static_cast<std::size_t>(m_pushed % m_capacity)] = heard ? 1 : 0;
    addPhase(spectrum);
    std::copy(col.begin(), col.begin() + m_bins, m_ring.begin() + (m_pushed % m_capacity) * m_bins);
    ++m_pushed;
    const double alpha = m_pushed == 1 ? 1.0 : m_periodS / longAverageS;
    for (int b = 0; b < m_bins; ++b)
        m_longAverage[static_cast<std::size_t>(b)]
            += alpha
               * (col[static_cast<std::size_t>(b)] - m_longAverage[static_cast<std::size_t>(b)]);
    m_carriers.push(col, m_longAverage, m_noise, heard);
    // The newest columns, for keying that resumes after a pause.
    for (int b = 0; b < m_bins; ++b)
        m_recent[static_cast<std::size_t>(b)] += col[static_cast<std::size_t>(b)];
    if (m_pushed > m_recentColumns)
        addToSum(m_recent, m_pushed - 1 - m_recentColumns, -1.0);
    noteLeap(col, heard);
    if (m_pushed % 16 == 1)
        measureNoise();

    // Finding the tone: the long average's peak. Finding it again after it
    // was lost (a pause, a deep fade): the peak of the half-second average
    // around the column being decided, which does not lag a drifting tone.
    const int low = static_cast<int>(std::ceil((lowHz - m_firstBinHz) / m_binHz));
    const int high = static_cast<int>(std::floor((highHz - m_firstBinHz) / m_binHz));
    if (!m_locked && m_pushed * m_periodS >= minFindS && m_carriers.known() && m_pushed % 8 == 0) {
        const std::size_t peak = keyedPeak(m_longAverage, low, high);
        if (m_longAverage[peak] > findContrast * m_noise) {
            m_freqBin = static_cast<double>(peak);
            lockOn(envelope);
        }
    } else if (m_locked && m_sumCentre >= 0) {
        // In a pause the following may wander off after noise; when the
        // keying resumes, a peak far stronger than where it is wins at once.
        // Following a steady carrier (found before it was known for one) is
        // as good as lost.
        const std::size_t peak = keyedPeak(m_sum, low, high);
        const auto here
            = static_cast<std::size_t>(std::clamp<long>(std::lround(m_freqBin), low, high));
        const bool lost = m_weakColumns * m_periodS >= toneLostS || m_carriers.steady(here);
        if ((lost || m_sum[peak] > strayContrast * m_sum[here])
            && m_sum[peak] > refindContrast * floorOf(m_sum)) {
            m_freqBin = static_cast<double>(peak);
            m_weakColumns = 0;
            // The drift may have turned in the pause: learnt again quickly.
            m_acquiring = std::lround(acquireS / m_periodS);
        } else if (lost && m_pushed > m_recentColumns) {
            // Keying that resumes shows first in the newest columns, a
            // quarter second before the column being decided: the tone is
            // there as the first character is decided, wherever it drifted in
            // the pause. Noise may move it while lost; that does no harm.
            const std::size_t newest = keyedPeak(m_recent, low, high);
            if (m_recent[newest] > resumeContrast * floorOf(m_recent)) {
                m_freqBin = static_cast<double>(newest);
                m_acquiring = std::lround(acquireS / m_periodS);
            }
        } else if (!lost && m_stepAt < m_decided) {
            lookForStep(low, high);
        }
    }
    if (m_locked) {
        decideUpTo(m_pushed - 1 - m_halfSpan, envelope);
    } else if (m_pushed - m_decided >= m_capacity) {
        // Nothing found for as long as columns are kept: let the oldest go.
        m_freqOfColumn[static_cast<std::size_t>(m_decided % m_capacity)] = m_freqBin;
        emitColumn(m_decided, envelope);
        ++m_decided;
    }
}

void ToneTracker::flush(std::vector<EnvelopeSample> &envelope)
{
    if (!m_locked && m_pushed > 0)
        lockOn(envelope);
    decideUpTo(m_pushed - 1, envelope);
}

} // namespace vostrel::cw
