#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QByteArrayView>

#include <span>
#include <vector>

namespace vostrel {

// Turns the bytes an audio input gives (unsigned 8 bit, 16 or 32 bit integers
// or floats, any number of channels) into mono float samples in [-1, 1], the
// channels averaged. Blocks may end anywhere, even inside a sample: the rest
// waits for the next block.
class SampleConverter
{
public:
    explicit SampleConverter(const QAudioFormat &format);

    bool isSupported() const;
    // The mono samples of the whole frames in bytes (and what was left over
    // before); valid until the next call.
    std::span<const float> convert(QByteArrayView bytes);

private:
    float sampleAt(const char *p) const;

    QAudioFormat::SampleFormat m_sampleFormat = QAudioFormat::Unknown;
    int m_channels = 0;
    int m_bytesPerSample = 0;
    QByteArray m_rest;
    std::vector<float> m_out;
};

} // namespace vostrel
