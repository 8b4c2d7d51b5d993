/*
 * Puts cw::CwDecoder behind the AudioDecoder interface and supplies it with the frame grammar. The
 * factory fixes the pace up front; the sample rate and text sink come with each decoder made.
 */
#include "audiodecoder.h"

#include "framelayout.h"

namespace vostrel {

namespace {

class CwAudioDecoder final : public AudioDecoder
{
public:
    CwAudioDecoder(double sampleRate, TextSink sink, cw::CwDecoder::Pace pace)
        : m_decoder(sampleRate, std::move(sink), frameGrammar(), pace)
    {
    }

    void process(std::span<const float> samples) override { m_decoder.process(samples); }
    void finish() override { m_decoder.finish(); }
    cw::DecoderStatus status() const override { return m_decoder.status(); }

private:
    cw::CwDecoder m_decoder;
};

} // namespace

AudioDecoderFactory cwDecoderFactory(cw::CwDecoder::Pace pace)
{
    // Captured by value, since the factory outlives this call.
    return [pace](double sampleRate, AudioDecoder::TextSink sink) -> std::unique_ptr<AudioDecoder> {
        return std::make_unique<CwAudioDecoder>(sampleRate, std::move(sink), pace);
    };
}

} // namespace vostrel
