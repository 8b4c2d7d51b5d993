#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vostrel::cw {

// True when the first bytes of a file are those of a recording the reader
// takes (WAV, FLAC, OGG and the like), judged by content, never by file name.
bool looksLikeRecording(std::span<const unsigned char> firstBytes);
// True when the first bytes are a UTF-16 byte order mark (FF FE or FE FF):
// text, though FF FE also starts an MPEG audio frame of layer I.
bool looksLikeUtf16(std::span<const unsigned char> firstBytes);

// Reads a recording as mono samples (channels mixed down), block by block,
// so a recording of any length takes little memory.
class AudioFileReader
{
public:
    AudioFileReader();
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader &) = delete;
    AudioFileReader &operator=(const AudioFileReader &) = delete;

    // False, with error() saying why, when the file is no readable recording
    // (not audio, truncated, empty, unsupported).
    bool open(const std::string &path);

    double sampleRate() const;
    std::int64_t frames() const; // sample frames in the file, for progress

    // Fills out with up to out.size() samples; 0 at the end, -1 on a read
    // error (error() says why).
    std::ptrdiff_t read(std::span<float> out);

    const std::string &error() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace vostrel::cw
