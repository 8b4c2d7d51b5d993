/*
 * Runs samples through the decoder, whose text sink fills m_done by way of the line assembler;
 * each call then moves the completed lines to the end of the caller's list.
 */
#include "audiolines.h"

#include <iterator>

namespace vostrel {

AudioLines::AudioLines(double sampleRate, const AudioDecoderFactory &decoder)
    : m_sampleRate(sampleRate)
    , m_decoder(decoder(sampleRate, [this](std::string_view text, double endS) {
        m_assembler.feed(text, endS, m_done);
    }))
{
}

void AudioLines::process(std::span<const float> samples, std::vector<TimedLine> &lines)
{
    m_decoder->process(samples);
    m_samples += static_cast<std::int64_t>(samples.size());
    take(lines);
}

void AudioLines::finish(std::vector<TimedLine> &lines)
{
    // The decoder finishes first, so that text it still held reaches the assembler before flush()
    // ends the last line.
    m_decoder->finish();
    m_assembler.flush(m_done);
    take(lines);
}

void AudioLines::take(std::vector<TimedLine> &lines)
{
    lines.insert(lines.end(), std::make_move_iterator(m_done.begin()),
                 std::make_move_iterator(m_done.end()));
    m_done.clear();
}

} // namespace vostrel
