#include "framestore.h"

#include "cutnumber.h"

#include <array>
#include <cassert>
#include <cstring>

namespace vostrel {

namespace {

constexpr char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// A UTF-8 character is at most four bytes; longer runs of continuation bytes
// (only in invalid text) count as characters of their own, so a line's
// character count never depends on how much garbage follows a lead byte.
constexpr int kMaxCharBytes = 4;

// The normalised form of a frame candidate, cut into characters.
struct Normalised
{
    char bytes[kFrameLength * kMaxCharBytes];
    int start[kFrameLength + 1]; // byte offset of character i (0-based); start[chars] = size
    int chars = 0;

    std::string_view character(int pos) const // pos is 1-based
    {
        return {bytes + start[pos - 1], static_cast<size_t>(start[pos] - start[pos - 1])};
    }
    std::string field(int pos, int width) const
    {
        return {bytes + start[pos - 1],
                static_cast<size_t>(start[pos - 1 + width] - start[pos - 1])};
    }
};

// Normalises a line and tests it for a frame in one pass. Gives up as soon as
// the line cannot be a frame: a wrong marker character or a 61st character.
bool normaliseFrame(std::string_view line, Normalised &out)
{
    int size = 0;
    int chars = 0;
    int charBytes = 0;
    for (const char raw : line) {
        if (raw == ' ')
            continue;
        const char c = upper(raw);
        if (chars > 0 && isContinuation(c) && charBytes < kMaxCharBytes) {
            if (chars <= static_cast<int>(kFrameMarker.size()))
                return false; // a marker character is plain ASCII
            ++charBytes;
        } else {
            if (chars == kFrameLength)
                return false;
            if (chars < static_cast<int>(kFrameMarker.size()) && c != kFrameMarker[chars])
                return false;
            out.start[chars++] = size;
            charBytes = 1;
        }
        out.bytes[size++] = c;
    }
    if (chars != kFrameLength)
        return false;
    out.start[chars] = size;
    out.chars = chars;
    return true;
}

constexpr std::array<signed char, 256> kDigitValue = [] {
    std::array<signed char, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[static_cast<size_t>(c)]
            = static_cast<signed char>(cutDigitValue(static_cast<char>(c)));
    return table;
}();

// Nearly every received field is digits and cut letters only; its number is
// read directly. Anything else goes the full way through DecodeCutNumber.
std::int32_t fieldNumber(const Normalised &line, int pos, int width)
{
    if (line.start[pos - 1 + width] - line.start[pos - 1] == width) {
        std::int32_t n = 0;
        const char *p = line.bytes + line.start[pos - 1];
        int i = 0;
        for (; i < width; ++i) {
            const int d = kDigitValue[static_cast<unsigned char>(p[i])];
            if (d < 0)
                break;
            n = n * 10 + d;
        }
        if (i == width)
            return n;
    }
    std::string field = line.field(pos, width);
    return DecodeCutNumber(field);
}

void decode(const Normalised &line, FrameRecord &record)
{
    for (int k = 1; k < kChannelCount; ++k) {
        const Channel &ch = kChannels[k];
        const std::int32_t n = fieldNumber(line, ch.fieldStart, ch.fieldWidth);
        record.Value[k] = static_cast<double>(n) / ch.divisor;
        // Only the digit 0 negates; other digits and any other character leave the sign.
        if (ch.signPos != 0 && line.character(ch.signPos) == "0")
            record.Value[k] = -record.Value[k];
    }
}

} // namespace

const FrameRecord &FrameStore::Frames(int n) const
{
    assert(n >= 1 && n <= kCapacity);
    return m_frames[static_cast<size_t>(n - 1)];
}

FrameStore::PasteResult FrameStore::ProcessPaste(std::string_view text)
{
    PasteResult result;
    m_frameCount = 0;
    if (text.empty())
        return result; // no lines at all
    Normalised work;   // the normalised line being examined
    size_t pos = 0;
    for (;;) {
        // Cut at CR LF pairs only; a lone CR or LF stays in its line.
        size_t end = pos;
        for (;;) {
            const void *cr = std::memchr(text.data() + end, '\r', text.size() - end);
            if (!cr) {
                end = text.size();
                break;
            }
            end = static_cast<size_t>(static_cast<const char *>(cr) - text.data());
            if (end + 1 < text.size() && text[end + 1] == '\n')
                break;
            ++end;
        }
        const std::string_view line = text.substr(pos, end - pos);
        if (normaliseFrame(line, work)) {
            ++result.frameLines;
            if (m_frameCount < kCapacity) {
                FrameRecord &record = m_frames[static_cast<size_t>(m_frameCount)];
                ++m_frameCount;
                record.Raw.assign(line);
                for (char &c : record.Raw)
                    c = upper(c);
                decode(work, record);
            }
        }
        if (end >= text.size())
            break;
        pos = end + 2;
    }
    return result;
}

std::string normaliseLine(std::string_view line)
{
    std::string out;
    out.reserve(line.size());
    for (const char c : line) {
        if (c != ' ')
            out.push_back(upper(c));
    }
    return out;
}

bool isFrameLine(std::string_view line)
{
    Normalised work;
    return normaliseFrame(line, work);
}

} // namespace vostrel
