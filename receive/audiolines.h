#pragma once

#include "audiodecoder.h"
#include "lineassembler.h"

#include <memory>
#include <span>
#include <vector>

namespace vostrel {

// The one chain from audio to lines, for every caller (the sound card, Open
// recording…, vostrel-decode, the benchmarks): mono samples go through the
// decoder, its text through the line rules (a whole frame ends its line at
// once, otherwise the decoder's own pauses end it), and out come complete
// lines, each with where its last character ended in the audio, seconds from
// the first sample.
class AudioLines
{
public:
    // sampleRate: one that decodableRate() takes.
    explicit AudioLines(double sampleRate, const AudioDecoderFactory &decoder
                                           = cwDecoderFactory(cw::CwDecoder::Pace::Recording));

    // Decodes a block of any size; appends the lines it completes.
    void process(std::span<const float> samples, std::vector<TimedLine> &lines);
    // End of the audio: what the decoder holds is decided, the last line ends.
    void finish(std::vector<TimedLine> &lines);

    cw::DecoderStatus status() const { return m_decoder->status(); }
    // Audio taken so far, seconds.
    double seconds() const { return static_cast<double>(m_samples) / m_sampleRate; }

private:
    void take(std::vector<TimedLine> &lines);

    double m_sampleRate;
    std::int64_t m_samples = 0;
    // The decoder judges pauses on the keying; when its text comes out is no pause.
    LineAssembler m_assembler{LineAssembler::Pauses::FromText};
    std::vector<TimedLine> m_done; // completed while the decoder ran
    std::unique_ptr<AudioDecoder> m_decoder;
};

} // namespace vostrel
