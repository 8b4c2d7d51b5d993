/*
 * Makes test audio and records what reached the decoder. tone() and wavFile() produce the input;
 * scripted() returns a factory whose decoders count samples as their clock and send each cue's
 * text when its time has come. Test and decoder share one Heard, whose mutex lets them run on
 * different threads. A script must be sorted by time, because only the next cue is looked at.
 */
#pragma once

// Audio for the tests of the audio paths: WAV files, and a stand-in decoder
// that "hears" scripted text at given times of the audio, so the plumbing
// around the decoder can be checked without depending on what it decodes.

#include "audiodecoder.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vostrel::audiosupport {

inline std::vector<float> tone(double seconds, double hz, int rate, float amplitude)
{
    // The fraction of a sample is cut off. The phase starts at zero in each call, so tones joined
    // end to end may jump where they meet.
    std::vector<float> out(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = amplitude
                 * static_cast<float>(
                     std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return out;
}

// A 16-bit PCM WAV file of the samples, channels interleaved.
inline QByteArray wavFile(const std::vector<float> &samples, int rate, int channels = 1)
{
    const auto le32 = [](QByteArray &b, std::uint32_t v) {
        v = qToLittleEndian(v);
        b.append(reinterpret_cast<const char *>(&v), 4);
    };
    const auto le16 = [](QByteArray &b, std::uint16_t v) {
        v = qToLittleEndian(v);
        b.append(reinterpret_cast<const char *>(&v), 2);
    };
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    QByteArray b("RIFF");
    // The RIFF size counts what follows it: 4 bytes for "WAVE", 24 for the format chunk and 8 for
    // the data chunk's header make 36, then the samples.
    le32(b, 36 + dataBytes);
    b.append("WAVEfmt ");
    le32(b, 16);
    le16(b, 1);
    le16(b, static_cast<std::uint16_t>(channels));
    le32(b, static_cast<std::uint32_t>(rate));
    // Bytes per second: 8000 Hz in stereo gives 8000 * 2 * 2 = 32000.
    le32(b, static_cast<std::uint32_t>(rate * channels * 2));
    le16(b, static_cast<std::uint16_t>(channels * 2));
    le16(b, 16);
    b.append("data");
    le32(b, dataBytes);
    // Clamping keeps the result within 16 bits: 1.5 is written as 32767, and -1.0 as -32767.
    for (const float s : samples)
        le16(b, static_cast<std::uint16_t>(
                    static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f))));
    return b;
}

// What a stand-in decoder was given, read by the test's thread.
struct Heard
{
    std::mutex mutex;
    std::int64_t samples = 0;
    float peak = 0.0f;
    double sampleRate = 0.0;
    bool finished = false;
};

struct Cue
{
    double seconds; // of audio, when the text is "heard"
    std::string text;
};

class ScriptedDecoder final : public AudioDecoder
{
public:
    ScriptedDecoder(double sampleRate, TextSink sink, std::vector<Cue> script,
                    std::shared_ptr<Heard> heard, std::chrono::microseconds perBlock)
        : m_rate(sampleRate)
        , m_sink(std::move(sink))
        , m_script(std::move(script))
        , m_heard(std::move(heard))
        , m_perBlock(perBlock)
    {
        const std::lock_guard lock(m_heard->mutex);
        m_heard->sampleRate = sampleRate;
    }

    void process(std::span<const float> samples) override
    {
        // Sleeps before taking the lock, so the test can read Heard meanwhile.
        if (m_perBlock.count() > 0)
            std::this_thread::sleep_for(m_perBlock); // a slow decoder
        float peak = 0.0f;
        for (const float s : samples)
            peak = std::max(peak, std::abs(s));
        m_samples += static_cast<std::int64_t>(samples.size());
        {
            // The lock ends with this block, before the sink runs, so a sink that reads Heard does
            // not deadlock.
            const std::lock_guard lock(m_heard->mutex);
            m_heard->samples = m_samples;
            m_heard->peak = std::max(m_heard->peak, peak);
        }
        // At 8000 Hz a cue at 0.5 s is due in the block that brings the count to 4000 or more. One
        // block may release several cues, and the sink gets the cue's own time, not the block's
        // end.
        while (m_next < m_script.size()
               && m_script[m_next].seconds * m_rate <= static_cast<double>(m_samples)) {
            m_sink(m_script[m_next].text, m_script[m_next].seconds);
            ++m_next;
        }
    }

    // Sends no text: cues later than the end of the audio are never heard.
    void finish() override
    {
        const std::lock_guard lock(m_heard->mutex);
        m_heard->finished = true;
    }

    cw::DecoderStatus status() const override
    {
        // m_next moves on only after the sink returns, so a status read inside the first cue's
        // sink is still the default one.
        if (m_next == 0)
            return {};
        return {true, 800.0, 22.0, 14.0};
    }

private:
    double m_rate;
    TextSink m_sink;
    std::vector<Cue> m_script;
    size_t m_next = 0;
    std::int64_t m_samples = 0;
    std::shared_ptr<Heard> m_heard;
    std::chrono::microseconds m_perBlock;
};

inline AudioDecoderFactory scripted(std::vector<Cue> script,
                                    std::shared_ptr<Heard> heard = std::make_shared<Heard>(),
                                    std::chrono::microseconds perBlock = {})
{
    // Each decoder gets its own copy of the script and starts it afresh, but all decoders of one
    // factory write to the same Heard.
    return [script = std::move(script), heard = std::move(heard),
            perBlock](double rate, AudioDecoder::TextSink sink) -> std::unique_ptr<AudioDecoder> {
        return std::make_unique<ScriptedDecoder>(rate, std::move(sink), script, heard, perBlock);
    };
}

} // namespace vostrel::audiosupport
