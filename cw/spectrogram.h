#pragma once

#include <complex>
#include <functional>
#include <span>
#include <vector>

struct fftwf_plan_s; // FFTW's plan

namespace vostrel::cw {

// Second stage: a short-time power spectrum every 4 ms over 32 ms Hann windows
// (FFTW), the bins from 150 to 3100 Hz. Each bin is the tone mixed to
// baseband and low-passed by the window, so one transform serves the tone
// finder, the tracker and the envelope at once.
class Spectrogram
{
public:
    using ColumnSink = std::function<void(std::span<const float> power)>;

    explicit Spectrogram(double workRate);
    ~Spectrogram();
    Spectrogram(const Spectrogram &) = delete;
    Spectrogram &operator=(const Spectrogram &) = delete;

    // Calls sink with one column per hop completed by these samples.
    void process(std::span<const float> samples, const ColumnSink &sink);

    // The complex bins of the column just given to the sink (the same bins as
    // its powers), for the tone's phase from one column to the next.
    std::span<const std::complex<float>> spectrum() const { return m_spectrum; }

    double binHz() const { return m_binHz; }
    double firstBinHz() const { return m_binHz * m_firstBin; }
    int bins() const { return m_bins; }
    double columnPeriodS() const { return m_hop / m_rate; }
    int hop() const { return m_hop; }
    int window() const { return m_window; }
    // Where column (counted from 0, fractions between columns) is centred in
    // the working-rate audio, seconds from its start.
    double columnTimeS(double column) const
    {
        return ((column + 1) * m_hop - m_window / 2.0) / m_rate;
    }

private:
    double m_rate = 0.0;
    int m_window = 0;
    int m_hop = 0;
    int m_size = 0;
    double m_binHz = 0.0;
    int m_firstBin = 0;
    int m_bins = 0;
    std::vector<float> m_taper;
    std::vector<float> m_buffer; // the last m_window samples, oldest first
    int m_sinceColumn = 0;
    float *m_in = nullptr;
    float (*m_out)[2] = nullptr;
    ::fftwf_plan_s *m_plan = nullptr;
    std::vector<float> m_column;
    std::vector<std::complex<float>> m_spectrum;
};

} // namespace vostrel::cw
