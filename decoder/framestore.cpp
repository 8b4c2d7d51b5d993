#include "framestore.h"

#include "framestream.h"

#include <cassert>

namespace vostrel {

const FrameRecord &FrameStore::Frames(int n) const
{
    assert(n >= 1 && n <= kCapacity);
    return m_frames[static_cast<size_t>(n - 1)];
}

namespace {

FrameStore::PasteResult processPaste(std::string_view text, FrameStream &stream,
                                     std::array<FrameRecord, FrameStore::kCapacity> &frames,
                                     std::int16_t &frameCount)
{
    FrameStore::PasteResult result;
    frameCount = 0;
    stream.feedLast(text, [&](const FrameLine &frame) {
        ++result.frameLines;
        if (frameCount < FrameStore::kCapacity)
            frame.decodeInto(frames[static_cast<size_t>(frameCount++)]);
    });
    return result;
}

} // namespace

FrameStore::PasteResult FrameStore::ProcessPaste(std::string_view text)
{
    // The paste box ends its lines with CR LF only; a lone CR or LF stays in its line.
    FrameStream stream(LineEnds::CrLf);
    return processPaste(text, stream, m_frames, m_frameCount);
}

FrameStore::PasteResult FrameStore::ProcessPaste(std::string_view text,
                                                 std::vector<LineCheck> &checks)
{
    checks.clear();
    FrameStream stream(LineEnds::CrLf);
    int frames = 0;
    stream.watchLines([&](std::string_view line) {
        LineCheck check;
        check.mark = checkLine(line);
        if (check.mark == LineMark::Frame || check.mark == LineMark::BadField)
            check.frame = ++frames;
        checks.push_back(check);
    });
    const PasteResult result = processPaste(text, stream, m_frames, m_frameCount);
    // The box shows no line in an empty text, and an empty last one after a line end.
    if (text.empty())
        checks.clear();
    else if (text.ends_with("\r\n"))
        checks.emplace_back();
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
