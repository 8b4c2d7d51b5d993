#include "audiofilereader.h"

namespace vostrel::cw {

// Placeholder until the reader lands: takes no file.
struct AudioFileReader::Impl
{
    std::string error = "recordings cannot be read yet";
};

bool looksLikeRecording(std::span<const unsigned char> /*firstBytes*/)
{
    return false;
}

AudioFileReader::AudioFileReader() : m_impl(std::make_unique<Impl>()) {}

AudioFileReader::~AudioFileReader() = default;

bool AudioFileReader::open(const std::string & /*path*/)
{
    return false;
}

double AudioFileReader::sampleRate() const
{
    return 0.0;
}

std::int64_t AudioFileReader::frames() const
{
    return 0;
}

std::ptrdiff_t AudioFileReader::read(std::span<float> /*out*/)
{
    return -1;
}

const std::string &AudioFileReader::error() const
{
    return m_impl->error;
}

} // namespace vostrel::cw
