#include "cwdecoder.h"

namespace vostrel::cw {

// Placeholder until the decoding chain lands: hears nothing.
struct CwDecoder::Impl
{
    TextSink sink;
};

CwDecoder::CwDecoder(double /*sampleRate*/, TextSink sink)
    : m_impl(std::make_unique<Impl>(Impl{std::move(sink)}))
{
}

CwDecoder::~CwDecoder() = default;

void CwDecoder::process(std::span<const float> /*samples*/) {}

void CwDecoder::finish() {}

DecoderStatus CwDecoder::status() const
{
    return {};
}

} // namespace vostrel::cw
