#include "linecheck.h"

#include "channels.h"
#include "framelayout.h"
#include "framestream.h"

#include <algorithm>
#include <array>

namespace vostrel {

namespace {

using detail::kMaxCharBytes;

// Characters are counted as the frame stream counts them.
constexpr bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

constexpr int kMarkerLength = static_cast<int>(kFrameMarker.size());
constexpr int kMaxMarkerDifferences = 2;

// The first 60 characters of a normalised line, how many characters it has in
// all, and in how many places its first nine differ from the marker.
struct Reading
{
    char bytes[kFrameLength * kMaxCharBytes];
    int start[kFrameLength + 1]; // byte offset of character i (0-based)
    size_t chars = 0;
    int differences = 0;

    std::string_view characters(int from, int count) const // from is 1-based
    {
        return {bytes + start[from - 1],
                static_cast<size_t>(start[from - 1 + count] - start[from - 1])};
    }
};

// Reads a line in one pass; gives up (false) as soon as no mark can apply to it.
bool read(std::string_view line, Reading &r)
{
    int size = 0;
    int charBytes = 0;
    bool matched = false; // the character being read so far equals its marker character
    r.chars = 0;
    r.differences = 0;
    for (const char raw : line) {
        if (raw == ' ')
            continue;
        const char c = detail::upperAscii(raw);
        if (r.chars > 0 && isContinuation(c) && charBytes < kMaxCharBytes) {
            ++charBytes;
            // A marker character is plain ASCII: one with more bytes differs from it.
            if (matched && ++r.differences > kMaxMarkerDifferences)
                return false;
            matched = false;
            if (r.chars <= static_cast<size_t>(kFrameLength))
                r.bytes[size++] = c;
            continue;
        }
        matched = r.chars < static_cast<size_t>(kMarkerLength) && c == kFrameMarker[r.chars];
        if (r.chars < static_cast<size_t>(kMarkerLength) && !matched
            && ++r.differences > kMaxMarkerDifferences)
            return false;
        // Past 60 characters only a line with the whole marker has something to say.
        if (r.chars == static_cast<size_t>(kFrameLength) && r.differences > 0)
            return false;
        if (r.chars < static_cast<size_t>(kFrameLength)) {
            r.start[r.chars] = size;
            r.bytes[size++] = c;
        }
        ++r.chars;
        charBytes = 1;
    }
    r.start[std::min(r.chars, static_cast<size_t>(kFrameLength))] = size;
    return true;
}

// What each place may hold, looked up rather than worked out for every character.
constexpr auto kPlaceCharacters = [] {
    std::array<std::string_view, kFrameLength + 1> places{};
    for (int place = 1; place <= kFrameLength; ++place)
        places[static_cast<std::size_t>(place)] = frameCharacters(place);
    return places;
}();

// The character c (its bytes) is one that a frame may hold at the place.
bool holds(int place, std::string_view c)
{
    const std::string_view allowed = kPlaceCharacters[static_cast<std::size_t>(place)];
    return allowed.empty() || (c.size() == 1 && allowed.find(c[0]) != std::string_view::npos);
}

// Calls report(note) for every faulty field of a frame line, in line order; stops
// at the first when report gives false.
template<typename Report>
void faultyFields(const Reading &r, Report report)
{
    for (int k = 1; k < kChannelCount; ++k) {
        const Channel &ch = kChannels[static_cast<size_t>(k)];
        if (ch.signPos != 0) {
            const std::string_view sign = r.characters(ch.signPos, 1);
            if (!holds(ch.signPos, sign)
                && !report(std::string(ch.name) + " sign: " + std::string(sign) + " is no digit"))
                return;
        }
        for (int i = 0; i < ch.fieldWidth; ++i) {
            const std::string_view c = r.characters(ch.fieldStart + i, 1);
            if (holds(ch.fieldStart + i, c))
                continue;
            if (!report(std::string(ch.name) + ": "
                        + std::string(r.characters(ch.fieldStart, ch.fieldWidth)) + " \u2014 "
                        + std::string(c) + " is no digit"))
                return;
            break; // one note per field
        }
    }
}

bool hasFaultyField(const Reading &r)
{
    bool found = false;
    faultyFields(r, [&found](const std::string &) {
        found = true;
        return false;
    });
    return found;
}

LineMark classify(std::string_view line, Reading &r)
{
    if (!read(line, r))
        return LineMark::None;
    const bool wholeMarker = r.differences == 0 && r.chars >= static_cast<size_t>(kMarkerLength);
    const bool frameLength = r.chars == static_cast<size_t>(kFrameLength);
    if (wholeMarker && frameLength)
        return hasFaultyField(r) ? LineMark::BadField : LineMark::Frame;
    if (wholeMarker)
        return LineMark::WrongLength;
    if (frameLength)
        return LineMark::WrongMarker;
    return LineMark::None;
}

} // namespace

LineMark checkLine(std::string_view line)
{
    Reading r;
    return classify(line, r);
}

std::vector<LineCheck> checkLines(std::string_view text)
{
    std::vector<LineCheck> checks;
    if (text.empty())
        return checks; // no lines at all, as for the paste processing
    // Lines are cut as the frame stream cuts the paste box's text; a line end at
    // the very end leaves an empty last line, as the box shows one.
    detail::LineCutter cutter(text, LineEnds::CrLf, true);
    Reading r;
    int frames = 0;
    for (std::size_t pos = 0;;) {
        const detail::LineCutter::End end = cutter.next(pos);
        LineCheck check;
        check.mark = classify(text.substr(pos, end.at - pos), r);
        if (check.mark == LineMark::Frame || check.mark == LineMark::BadField)
            check.frame = ++frames;
        checks.push_back(check);
        if (end.length == 0)
            return checks;
        pos = end.at + end.length;
    }
}

std::string lineNote(std::string_view line)
{
    Reading r;
    switch (classify(line, r)) {
    case LineMark::WrongLength:
        return std::to_string(r.chars) + " characters; a frame has " + std::to_string(kFrameLength);
    case LineMark::WrongMarker:
        return "begins " + std::string(r.characters(1, kMarkerLength)) + ", not "
               + std::string(kFrameMarker);
    case LineMark::BadField: {
        std::string note;
        faultyFields(r, [&note](const std::string &fault) {
            if (!note.empty())
                note += '\n';
            note += fault;
            return true;
        });
        return note;
    }
    case LineMark::None:
    case LineMark::Frame:
        break;
    }
    return {};
}

} // namespace vostrel
