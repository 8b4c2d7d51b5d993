/*
 * Averages each interleaved frame into one float. convert() appends the new bytes to m_rest, reads
 * whole frames from its front and keeps the remainder, so blocks must come in stream order.
 */
#include "sampleconverter.h"

#include <cstdint>
#include <cstring>

namespace vostrel {

SampleConverter::SampleConverter(const QAudioFormat &format)
    : m_sampleFormat(format.sampleFormat())
    , m_channels(format.channelCount())
    , m_bytesPerSample(format.bytesPerSample())
{
}

bool SampleConverter::isSupported() const
{
    return m_sampleFormat != QAudioFormat::Unknown && m_channels >= 1 && m_bytesPerSample > 0;
}

float SampleConverter::sampleAt(const char *p) const
{
    switch (m_sampleFormat) {
    case QAudioFormat::UInt8:
        // Unsigned samples rest at 128: 0 gives -1, 128 gives 0 and 255 gives about 0.992.
        return (static_cast<float>(static_cast<unsigned char>(*p)) - 128.0f) / 128.0f;
    case QAudioFormat::Int16: {
        std::int16_t v = 0;
        // Copied, since reading through a cast pointer would need p aligned for the type.
        std::memcpy(&v, p, sizeof v);
        return static_cast<float>(v) / 32768.0f;
    }
    case QAudioFormat::Int32: {
        std::int32_t v = 0;
        std::memcpy(&v, p, sizeof v);
        return static_cast<float>(static_cast<double>(v) / 2147483648.0);
    }
    case QAudioFormat::Float: {
        float v = 0.0f;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    default:
        return 0.0f;
    }
}

std::span<const float> SampleConverter::convert(QByteArrayView bytes)
{
    m_out.clear();
    // Returning here also keeps a frame size of 0 out of the division below.
    if (!isSupported())
        return {};
    const qsizetype frameBytes = static_cast<qsizetype>(m_bytesPerSample) * m_channels;
    m_rest.append(bytes.data(), bytes.size());
    // Stereo 16 bit has frames of 4 bytes: 3 bytes kept and 10 new make 3 frames, and 1 byte
    // waits.
    const qsizetype frames = m_rest.size() / frameBytes;
    m_out.reserve(static_cast<size_t>(frames));
    const char *p = m_rest.constData();
    for (qsizetype f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (int c = 0; c < m_channels; ++c, p += m_bytesPerSample)
            sum += sampleAt(p);
        m_out.push_back(sum / static_cast<float>(m_channels));
    }
    m_rest.remove(0, frames * frameBytes);
    return m_out;
}

} // namespace vostrel
