/*
 * Turns a stream of audio samples into overlapping windowed power spectra, one column per hop. The
 * constructor fixes all sizes and the FFT plan; process() then slides samples through a history
 * buffer, and each completed hop is tapered, transformed and handed to the sink. Leftover samples
 * stay in the buffer between calls, so how the audio is split into calls does not change the
 * columns.
 */
#include "spectrogram.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace vostrel::cw {

namespace {

constexpr double windowS = 0.032;
constexpr double hopS = 0.004;
constexpr double lowHz = 150.0;
constexpr double highHz = 3100.0;

// FFTW's planner is not thread-safe; decoders may be built on several threads.
std::mutex &plannerMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

Spectrogram::Spectrogram(double workRate)
    : m_rate(workRate)
    , m_window(static_cast<int>(std::lround(windowS * workRate)))
    , m_hop(static_cast<int>(std::lround(hopS * workRate)))
{
    m_size = 1;
    while (m_size < 2 * m_window) // zero-padded twice: bins of about 16 Hz
        m_size *= 2;
    m_binHz = m_rate / m_size;
    // Rounded outwards so the bins cover the whole band: at a rate of 8000 Hz, 512 points give
    // 15.625 Hz bins, so the first is 9, the last 199, 191 in all.
    m_firstBin = static_cast<int>(std::floor(lowHz / m_binHz));
    m_bins = static_cast<int>(std::ceil(highHz / m_binHz)) - m_firstBin + 1;
    m_taper.resize(static_cast<std::size_t>(m_window));
    // The half-sample offset keeps the taper symmetric, with no weight exactly zero.
    for (int i = 0; i < m_window; ++i)
        m_taper[static_cast<std::size_t>(i)]
            = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i + 0.5) / m_window));
    m_buffer.assign(static_cast<std::size_t>(m_window), 0.0f);
    m_sinceColumn = 0;
    m_column.resize(static_cast<std::size_t>(m_bins));
    m_spectrum.resize(static_cast<std::size_t>(m_bins));

    const std::lock_guard lock(plannerMutex());
    m_in = fftwf_alloc_real(static_cast<std::size_t>(m_size));
    m_out = fftwf_alloc_complex(static_cast<std::size_t>(m_size / 2 + 1));
    // process() rewrites only the first m_window inputs; the zeros after them are the padding and
    // must stay.
    std::fill(m_in, m_in + m_size, 0.0f);
    // FFTW_ESTIMATE: the same plan every run, so the output is deterministic.
    m_plan = fftwf_plan_dft_r2c_1d(m_size, m_in, m_out, FFTW_ESTIMATE);
}

Spectrogram::~Spectrogram()
{
    // Destroying a plan touches the planner's shared state too, so it needs the same lock.
    const std::lock_guard lock(plannerMutex());
    fftwf_destroy_plan(m_plan);
    fftwf_free(m_in);
    fftwf_free(m_out);
}

void Spectrogram::process(std::span<const float> samples, const ColumnSink &sink)
{
    const auto window = static_cast<std::size_t>(m_window);
    while (!samples.empty()) {
        const std::size_t take = std::min<std::size_t>(
            samples.size(), static_cast<std::size_t>(m_hop - m_sinceColumn));
        // Shift the history left and append; a hop is small next to the window.
        std::copy(m_buffer.begin() + static_cast<std::ptrdiff_t>(take), m_buffer.end(),
                  m_buffer.begin());
        std::copy(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(take),
                  m_buffer.end() - static_cast<std::ptrdiff_t>(take));
        samples = samples.subspan(take);
        m_sinceColumn += static_cast<int>(take);
        // The samples have run out mid-hop; the count carries over to the next call.
        if (m_sinceColumn < m_hop)
            break;
        m_sinceColumn = 0;
        for (std::size_t i = 0; i < window; ++i)
            m_in[i] = m_buffer[i] * m_taper[i];
        fftwf_execute(m_plan);
        for (int b = 0; b < m_bins; ++b) {
            const float *c = m_out[m_firstBin + b];
            m_column[static_cast<std::size_t>(b)] = c[0] * c[0] + c[1] * c[1];
            m_spectrum[static_cast<std::size_t>(b)] = {c[0], c[1]};
        }
        // Both outputs are filled by now, so the sink may call spectrum(); the next column
        // overwrites them.
        sink(m_column);
    }
}

} // namespace vostrel::cw
