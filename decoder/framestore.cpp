#include "framestore.h"

#include "framestream.h"

#include <cassert>

namespace vostrel {

const FrameRecord &FrameStore::Frames(int n) const
{
    assert(n >= 1 && n <= kCapacity);
    return m_frames[static_cast<size_t>(n - 1)];
}

FrameStore::PasteResult FrameStore::ProcessPaste(std::string_view text)
{
    PasteResult result;
    m_frameCount = 0;
    // The paste box ends its lines with CR LF only; a lone CR or LF stays in its line.
    forEachFrameLine(text, LineEnds::CrLf, [&](const FrameLine &frame) {
        ++result.frameLines;
        if (m_frameCount < kCapacity)
            frame.decodeInto(m_frames[static_cast<size_t>(m_frameCount++)]);
    });
    return result;
}

std::string normaliseLine(std::string_view line)
{
    std::string out;
    out.reserve(line.size());
    for (const char c : line) {
        if (c != ' ')
            out.push_back(detail::upperAscii(c));
    }
    return out;
}

bool isFrameLine(std::string_view line)
{
    detail::NormalisedFrame work;
    return detail::normaliseFrame(line, work);
}

} // namespace vostrel
