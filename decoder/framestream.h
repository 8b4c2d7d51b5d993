#pragma once

#include "framerecord.h"
#include "linetime.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

namespace vostrel {

// What ends a line.
enum class LineEnds {
    // The paste box's text: only a CR LF pair; a lone CR or LF stays in its line.
    CrLf,
    // A file: CR LF (once), LF, CR, and the characters the paste box turns into
    // line breaks when such text is pasted (U+2028, U+2029, U+FDD0, U+FDD1).
    Any,
};

// The values of a frame in hundredths of their units, exactly (every divisor
// divides 100); index 0 is never written.
using FrameHundredths = std::array<std::int64_t, kChannelCount>;

namespace detail {

constexpr char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A UTF-8 character is at most four bytes; longer runs of continuation bytes
// (only in invalid text) count as characters of their own.
inline constexpr int kMaxCharBytes = 4;

// The normalised form of a frame line (upper-cased, blanks removed), cut into characters.
struct NormalisedFrame
{
    char bytes[kFrameLength * kMaxCharBytes];
    bool plain = false;          // one byte per character: start[] is not filled in
    int start[kFrameLength + 1]; // byte offset of character i (0-based); start[60] = size

    int at(int i) const { return plain ? i : start[i]; }
};

// Eight bytes with their ASCII letters a to z upper-cased.
constexpr std::uint64_t upperAsciiWord(std::uint64_t w)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    // Per byte below 0x80: high bit of low7 + (0x80 - 'a') set from 'a' on, of
    // low7 + (0x80 - 'z' - 1) set beyond 'z'; no byte carries into the next.
    const std::uint64_t low7 = w & ~kHighs;
    const std::uint64_t fromA = low7 + kOnes * (0x80 - 'a');
    const std::uint64_t beyondZ = low7 + kOnes * (0x80 - 'z' - 1);
    const std::uint64_t lower = fromA & ~beyondZ & ~w & kHighs;
    return w ^ (lower >> 2); // 0x80 >> 2 is the case bit 0x20
}

// Upper-cases the ASCII letters a to z of size bytes in place, eight at a time.
inline void upperAsciiInPlace(char *bytes, std::size_t size)
{
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes + i, 8);
        w = upperAsciiWord(w);
        std::memcpy(bytes + i, &w, 8);
    }
    for (; i < size; ++i)
        bytes[i] = upperAscii(bytes[i]);
}

// Normalises a line and tests it for a frame in one pass; gives up at the first
// wrong marker character or a 61st character, so other lines cost little.
bool normaliseFrame(std::string_view line, NormalisedFrame &out);

// False once the start of a line already rules out a frame, whatever follows.
bool mayBeginFrame(std::string_view start, NormalisedFrame &work);

// Where the next line ends in a text, found with memchr and remembered, so a
// text is scanned once whatever the length of its lines.
class LineCutter
{
public:
    // last: the text ends here; otherwise more may follow.
    LineCutter(std::string_view text, LineEnds ends, bool last)
        : m_text(text), m_ends(ends), m_last(last)
    {
    }

    struct End
    {
        std::size_t at = 0;     // first byte of the line end (text size at the end of the text)
        std::size_t length = 0; // bytes of the line end; 0 at the end of the text
        bool sure = true;       // false: what follows the text may change this line end
    };
    End next(std::size_t from);

private:
    std::size_t find(std::ptrdiff_t &cache, char c, std::size_t from) const;
    End separator(std::size_t from);
    std::size_t firstCrOrLf(std::size_t from, std::size_t limit) const;

    std::string_view m_text;
    LineEnds m_ends;
    bool m_last;
    std::ptrdiff_t m_cr = -1; // remembered positions; -1 or below from: search again
    std::ptrdiff_t m_e2 = -1;
    std::ptrdiff_t m_ef = -1;
};

} // namespace detail

// A frame line of a text: its 1-based line number, the line as it stands in the
// text, the time its time line gave it, and its record on demand.
class FrameLine
{
public:
    FrameLine(std::int64_t number, std::string_view text, const detail::NormalisedFrame &work,
              const LineTime *time = nullptr)
        : m_number(number), m_text(text), m_work(&work), m_time(time)
    {
    }

    std::int64_t number() const { return m_number; }
    std::string_view text() const { return m_text; }
    // The time of the time line just before this line; null when there is none.
    const LineTime *time() const { return m_time; }

    // The record the window keeps: the line upper-cased with its blanks, and the
    // decoded values. Reuses the record's storage.
    void decodeInto(FrameRecord &record) const;
    // The same line, and the values as whole hundredths of their units, for exports.
    void decodeInto(std::string &raw, FrameHundredths &hundredths) const;
    // The values alone, as whole hundredths: the exports write the line themselves.
    void hundredthsInto(FrameHundredths &hundredths) const;

private:
    // onNumber(channel, field number, negated) for channels 1 to 13.
    template<class OnNumber>
    void forEachNumber(OnNumber &&onNumber) const;

    std::int64_t m_number;
    std::string_view m_text;
    const detail::NormalisedFrame *m_work;
    const LineTime *m_time;
};

// Every frame line of a text, in order, with no limit on their number. The
// text may come whole or in blocks of any size: a line cut by the end of a
// block is kept until the next block ends it. A long line that can no longer be
// a frame is not kept, so memory stays small whatever the input. A time line
// (a station log's "# 2026-12-13T05:32:51.4Z sound card ...") gives its time
// to the line right after it; it is no frame itself.
class FrameStream
{
public:
    explicit FrameStream(LineEnds ends) : m_ends(ends) {}

    // onFrame(const FrameLine &) for every frame line that the block completes.
    template<class OnFrame>
    void feed(std::string_view block, OnFrame &&onFrame);

    // The text has ended: its last line is complete.
    template<class OnFrame>
    void finish(OnFrame &&onFrame);

    // The last block of the text: feed() and finish() without keeping a copy of the last line.
    template<class OnFrame>
    void feedLast(std::string_view block, OnFrame &&onFrame);

    // Lines completed so far.
    std::int64_t lines() const { return m_lines; }
    // Bytes of a line not yet ended that are kept.
    std::size_t held() const { return m_unfinished.size(); }

    // watch(line) for every line the stream cuts, frame or not, before its frame
    // is handed on: what else looks at the lines needs no cut of its own.
    void watchLines(std::function<void(std::string_view line)> watch)
    {
        m_watch = std::move(watch);
    }

private:
    template<class OnFrame>
    std::size_t cutLines(std::string_view text, bool last, OnFrame &onFrame);
    void keepUnfinished(std::string_view rest);
    bool mayEndUnfinished(std::string_view block) const;
    bool readTimeLine(std::string_view line);

    // Beyond this size an unfinished line is kept only while it may still be a
    // frame, its runs of blanks as one (blanks may pad a frame line without limit).
    static constexpr std::size_t kLongLine = 64 * 1024;

    LineEnds m_ends;
    std::int64_t m_lines = 0;
    std::string m_unfinished;    // the start of a line that no block has ended yet
    std::size_t m_nextJudge = 0; // size at which a long unfinished line is judged again
    detail::NormalisedFrame m_work;
    LineTime m_time;      // the last time line's
    bool m_timed = false; // m_time belongs to the next line
    std::function<void(std::string_view)> m_watch;
};

// Every frame line of a whole text.
template<class OnFrame>
void forEachFrameLine(std::string_view text, LineEnds ends, OnFrame &&onFrame)
{
    FrameStream stream(ends);
    stream.feedLast(text, onFrame);
}

// Gives the complete lines of text to onFrame and returns the bytes they take;
// with last, the rest of the text is the last line.
template<class OnFrame>
std::size_t FrameStream::cutLines(std::string_view text, bool last, OnFrame &onFrame)
{
    detail::LineCutter cutter(text, m_ends, last);
    std::size_t pos = 0;
    while (pos < text.size() || (last && pos == 0)) {
        const detail::LineCutter::End end = cutter.next(pos);
        if (!end.sure || (end.length == 0 && !last))
            break;
        ++m_lines;
        const std::string_view line = text.substr(pos, end.at - pos);
        if (m_watch)
            m_watch(line);
        const LineTime *time = m_timed ? &m_time : nullptr;
        m_timed = false;
        if (!line.empty() && line[0] == kTimeLineMark)
            m_timed = readTimeLine(line);
        else if (detail::normaliseFrame(line, m_work))
            onFrame(FrameLine(m_lines, line, m_work, time));
        pos = end.at + end.length;
        if (end.length == 0)
            break;
    }
    return pos;
}

template<class OnFrame>
void FrameStream::feed(std::string_view block, OnFrame &&onFrame)
{
    // A long line that this block does not end only grows: it is neither cut
    // again nor judged again until it has doubled, so it costs linear time.
    if (m_unfinished.size() > kLongLine && !mayEndUnfinished(block)) {
        m_unfinished.append(block);
        if (m_unfinished.size() >= m_nextJudge)
            keepUnfinished(std::string_view(m_unfinished));
        return;
    }
    std::size_t pos = 0;
    // Join an unfinished line with the start of the block until it ends; the
    // joined part grows by doubling, so a long line is scanned a few times at most.
    std::size_t take = 256;
    while (!m_unfinished.empty() && pos < block.size()) {
        const std::size_t old = m_unfinished.size();
        take = std::min(block.size() - pos, std::max(take * 2, old));
        m_unfinished.append(block.data() + pos, take);
        pos += take;
        const std::size_t used = cutLines(m_unfinished, false, onFrame);
        if (used > 0) {
            pos -= m_unfinished.size() - used; // the rest came from this block
            m_unfinished.clear();
            break;
        }
        keepUnfinished(std::string_view(m_unfinished));
    }
    if (!m_unfinished.empty())
        return; // the block ended inside the same line
    const std::string_view rest = block.substr(pos);
    const std::size_t used = cutLines(rest, false, onFrame);
    keepUnfinished(rest.substr(used));
}

template<class OnFrame>
void FrameStream::finish(OnFrame &&onFrame)
{
    if (!m_unfinished.empty() || m_lines == 0)
        cutLines(m_unfinished, true, onFrame);
    m_unfinished.clear();
}

template<class OnFrame>
void FrameStream::feedLast(std::string_view block, OnFrame &&onFrame)
{
    if (!m_unfinished.empty()) {
        feed(block, onFrame);
        finish(onFrame);
    } else if (!block.empty() || m_lines == 0) {
        cutLines(block, true, onFrame);
    }
}

} // namespace vostrel
