#pragma once

#include "linegrammar.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace vostrel::cw {

// What the decoder has found so far, for a display while listening.
struct DecoderStatus
{
    bool locked = false;  // a keyed tone has been found and is being followed
    double toneHz = 0.0;  // the tone's frequency now
    double wpm = 0.0;     // the keying speed now (PARIS timing)
    double levelDb = 0.0; // the tone's signal-to-noise ratio in a 2500 Hz band, dB
};

// Turns mono audio into text, streaming: blocks of any size go in, text comes
// out through the sink as soon as it is decided. A word gap gives one blank,
// a pause of 1.5 s or more gives '\n', an element pattern that is no character
// gives '*'. Once the keying is followed, a clearly heard character reaches
// the sink about half a second after its end in the audio, so a listener sees
// a frame while the satellite is still sending. One in doubt within a line
// waits up to 600 dots for what follows (the frame's length places it); the
// character that completes a frame waits only eight and takes every one in
// doubt before it out, so a frame is whole within a second of its end.
// After a pause between frames the first characters wait about two seconds
// more, until the new frame's timing is found. The first line heard waits
// longer: through the first 10 s of audio, while the decoder learns whether
// the signal is strong and how it is keyed, and where its two readings of
// that line differ, until both have ended it.
//
// The sink gets the text a character at a time (with the blank or line end
// before it) and endS, where that character ended in the audio: seconds from
// the first sample, on the audio's own clock however late it is decided. A
// line end after a pause comes alone, with the time of the line's last
// character.
class CwDecoder
{
public:
    using TextSink = std::function<void(std::string_view text, double endS)>;

    // Live: a frame whole within a second of its end, as above. Recording: the
    // audio is all there, so a weak signal's grid mixes each column at the
    // tone's median over the 0.4 s either side, which near the noise reads
    // more; its text comes that much later.
    enum class Pace { Live, Recording };

    // sampleRate: 8000 to 192000 samples per second (std::invalid_argument
    // otherwise). grammar: the lines expected besides free text, a prior for
    // the characters heard in the noise.
    CwDecoder(double sampleRate, TextSink sink, const LineGrammar &grammar, Pace pace = Pace::Live);
    ~CwDecoder();
    CwDecoder(const CwDecoder &) = delete;
    CwDecoder &operator=(const CwDecoder &) = delete;

    void process(std::span<const float> samples);
    // End of the input: decides what is pending and ends the last line.
    void finish();

    DecoderStatus status() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace vostrel::cw
