/*
 * Decodes a recording through libsndfile and hands it out as mono float blocks, and tells from
 * leading bytes whether data is audio or UTF-16 text. A successful open() has to come first;
 * read() is then called repeatedly, and each call continues where the last one stopped. The open
 * handle in Impl is the state that the rate, the length and read() depend on. Failures are
 * reported by return value, with the reason kept as text until the next open().
 */
#include "audiofilereader.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vostrel::cw {

namespace {

constexpr double minRate = 8000.0;
constexpr double maxRate = 192000.0;

bool startsWith(std::span<const unsigned char> bytes, std::size_t at, const char *magic)
{
    const std::size_t n = std::strlen(magic);
    // The size is checked first, so a file shorter than the magic gives false and nothing past its
    // end is read.
    return bytes.size() >= at + n && std::memcmp(bytes.data() + at, magic, n) == 0;
}

// MPEG audio (MP3, MP2): an ID3 tag, or a frame header of layer II or III
// with a valid bitrate and sample rate. Layer I is left out: its header
// FF FE is also the byte order mark of UTF-16 text.
bool looksLikeMpeg(std::span<const unsigned char> b)
{
    if (startsWith(b, 0, "ID3"))
        return true;
    if (b.size() < 3 || b[0] != 0xFF || (b[1] & 0xE0) != 0xE0)
        return false;
    const int version = (b[1] >> 3) & 3;
    const int layer = (b[1] >> 1) & 3;
    const int bitrate = b[2] >> 4;
    const int rate = (b[2] >> 2) & 3;
    // Two-bit fields: version 1, layer 0 and rate 3 are reserved values, layer 3 means layer I. FF
    // FB 90 gives version 3, layer 1, bitrate 9, rate 0 and passes; FF FE gives layer 3 and fails.
    return version != 1 && (layer == 1 || layer == 2) && bitrate != 15 && rate != 3;
}

// The first bytes of the file at path.
std::vector<unsigned char> headOf(const std::string &path)
{
    std::vector<unsigned char> head(16);
    std::FILE *f = std::fopen(path.c_str(), "rb");
    // Shrinks to the bytes really read, so a file that cannot be opened gives an empty head, which
    // matches no magic.
    head.resize(f ? std::fread(head.data(), 1, head.size(), f) : 0);
    if (f)
        std::fclose(f);
    return head;
}

struct SndFileCloser
{
    void operator()(SNDFILE *f) const { sf_close(f); }
};

} // namespace

struct AudioFileReader::Impl
{
    std::unique_ptr<SNDFILE, SndFileCloser> file;
    SF_INFO info{};
    std::vector<float> interleaved;
    std::int64_t framesRead = 0;
    std::string error;
};

bool looksLikeRecording(std::span<const unsigned char> b)
{
    // RIFF and FORM are general containers that also hold video or images, so the type at byte 8
    // must match too; those forms need at least 12 bytes.
    return (startsWith(b, 0, "RIFF") && startsWith(b, 8, "WAVE"))
           || (startsWith(b, 0, "RIFX") && startsWith(b, 8, "WAVE"))
           || (startsWith(b, 0, "RF64") && startsWith(b, 8, "WAVE"))
           || (startsWith(b, 0, "FORM") && (startsWith(b, 8, "AIFF") || startsWith(b, 8, "AIFC")))
           || startsWith(b, 0, "fLaC") || startsWith(b, 0, "OggS") || startsWith(b, 0, ".snd")
           || startsWith(b, 0, "caff") || startsWith(b, 0, "riff.") || looksLikeMpeg(b);
}

bool looksLikeUtf16(std::span<const unsigned char> b)
{
    return b.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF));
}

AudioFileReader::AudioFileReader() : m_impl(std::make_unique<Impl>()) {}

AudioFileReader::~AudioFileReader() = default;

bool AudioFileReader::open(const std::string &path)
{
    Impl &d = *m_impl;
    // The previous recording is closed before the new one is tried, so after a failed open()
    // nothing is open.
    d.file.reset();
    d.info = SF_INFO{};
    d.framesRead = 0;
    d.error.clear();
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndFileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        // libsndfile's reason for an MP3 it cannot decode speaks of pipes.
        d.error = looksLikeMpeg(headOf(path))
                      ? std::string("not a readable recording: MP3 audio that cannot be decoded")
                      : std::string("not a readable recording: ") + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.samplerate < minRate || info.samplerate > maxRate) {
        d.error = "unsupported recording: the sample rate must be 8 to 192 kHz";
        return false;
    }
    if (info.frames <= 0) {
        d.error = "the recording is empty";
        return false;
    }
    d.file = std::move(file);
    d.info = info;
    return true;
}

double AudioFileReader::sampleRate() const
{
    return m_impl->file ? m_impl->info.samplerate : 0.0;
}

std::int64_t AudioFileReader::frames() const
{
    return m_impl->file ? m_impl->info.frames : 0;
}

std::ptrdiff_t AudioFileReader::read(std::span<float> out)
{
    Impl &d = *m_impl;
    if (!d.file) {
        // The reason left by a failed open() is kept rather than overwritten.
        if (d.error.empty())
            d.error = "no recording is open";
        return -1;
    }
    const auto channels = static_cast<std::size_t>(d.info.channels);
    // At most 65536 frames go out per call, which bounds the buffer: a larger out is filled only
    // in part, and that is not the end of the recording.
    const std::size_t want = std::min<std::size_t>(out.size(), 1u << 16);
    d.interleaved.resize(want * channels);
    const sf_count_t got
        = sf_readf_float(d.file.get(), d.interleaved.data(), static_cast<sf_count_t>(want));
    if (got < 0 || sf_error(d.file.get()) != SF_ERR_NO_ERROR) {
        d.error = std::string("the recording cannot be read: ") + sf_strerror(d.file.get());
        return -1;
    }
    for (sf_count_t i = 0; i < got; ++i) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < channels; ++c)
            sum += d.interleaved[static_cast<std::size_t>(i) * channels + c];
        // The mean keeps the mix within the range of its channels: 0.5 and -0.1 give 0.2. open()
        // refuses fewer than one channel, so the divisor is not zero.
        out[static_cast<std::size_t>(i)] = sum / static_cast<float>(channels);
    }
    d.framesRead += got;
    return static_cast<std::ptrdiff_t>(got);
}

const std::string &AudioFileReader::error() const
{
    return m_impl->error;
}

} // namespace vostrel::cw
