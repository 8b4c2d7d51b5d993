#pragma once

#include "cwdecoder.h"

#include <functional>
#include <memory>
#include <span>

namespace vostrel {

// The decoding stage of the audio paths: mono samples in, text out through
// the sink. The CW decoder in the program; tests put a stand-in behind it to
// check the plumbing around it.
class AudioDecoder
{
public:
    using TextSink = cw::CwDecoder::TextSink;

    virtual ~AudioDecoder() = default;
    virtual void process(std::span<const float> samples) = 0;
    virtual void finish() = 0;
    virtual cw::DecoderStatus status() const = 0;
};

// The sample rates the CW decoder takes.
inline constexpr double kMinSampleRate = 8000.0;
inline constexpr double kMaxSampleRate = 192000.0;

inline bool decodableRate(double sampleRate)
{
    return sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate;
}

using AudioDecoderFactory
    = std::function<std::unique_ptr<AudioDecoder>(double sampleRate, AudioDecoder::TextSink sink)>;

// Makes the CW decoder of cw/, paced for a sound card (live) or a recording.
AudioDecoderFactory cwDecoderFactory(cw::CwDecoder::Pace pace);

} // namespace vostrel
