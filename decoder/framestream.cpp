#include "framestream.h"

#include "cutnumber.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

namespace vostrel {

namespace {

constexpr bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

using detail::NormalisedFrame;

// True when the character at pos (1-based) is the digit 0 alone.
bool isZeroDigit(const NormalisedFrame &line, int pos)
{
    const int begin = line.at(pos - 1);
    return line.at(pos) - begin == 1 && line.bytes[begin] == '0';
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
std::int32_t fieldNumber(const NormalisedFrame &line, int pos, int width)
{
    const int begin = line.at(pos - 1);
    const int size = line.at(pos - 1 + width) - begin;
    if (size == width) {
        std::int32_t n = 0;
        const char *p = line.bytes + begin;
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
    std::string field(line.bytes + begin, static_cast<size_t>(size));
    return DecodeCutNumber(field);
}

} // namespace

namespace detail {

namespace {

enum class Scan { NotFrame, Short, Frame };

Scan scanFrame(std::string_view line, NormalisedFrame &out)
{
    // Noise ends here: the first character that is not a blank must begin the marker.
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return Scan::Short;
    if (upperAscii(line[first]) != kFrameMarker[0])
        return Scan::NotFrame;
    // A plain ASCII line that fits the buffer is compacted eight bytes at a
    // time where they hold no blank, byte by byte elsewhere, upper-cased after.
    if (line.size() <= sizeof out.bytes) {
        constexpr std::uint64_t kOnes = 0x0101010101010101;
        constexpr std::uint64_t kHighs = 0x8080808080808080;
        const char *p = line.data();
        const std::size_t size = line.size();
        std::size_t i = 0;
        std::size_t n = 0;
        std::uint64_t high = 0;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            high |= w & kHighs;
            const std::uint64_t x = w ^ (kOnes * ' '); // blanks become zero bytes
            if (((x - kOnes) & ~x & kHighs) == 0) {
                std::memcpy(out.bytes + n, &w, 8);
                n += 8;
                continue;
            }
            for (std::size_t j = i; j < i + 8; ++j) {
                out.bytes[n] = p[j];
                n += p[j] != ' ';
            }
        }
        for (; i < size; ++i) {
            out.bytes[n] = p[i];
            n += p[i] != ' ';
            high |= static_cast<unsigned char>(p[i]) & 0x80;
        }
        if (high == 0) {
            if (n > kFrameLength)
                return Scan::NotFrame;
            upperAsciiInPlace(out.bytes, n);
            if (std::memcmp(out.bytes, kFrameMarker.data(), std::min(n, kFrameMarker.size())) != 0)
                return Scan::NotFrame;
            if (n < kFrameLength)
                return Scan::Short;
            out.plain = true;
            return Scan::Frame;
        }
    }
    int size = 0;
    int chars = 0;
    int charBytes = 0;
    for (const char raw : line) {
        if (raw == ' ')
            continue;
        const char c = detail::upperAscii(raw);
        if (chars > 0 && isContinuation(c) && charBytes < kMaxCharBytes) {
            if (chars <= static_cast<int>(kFrameMarker.size()))
                return Scan::NotFrame; // a marker character is plain ASCII
            ++charBytes;
        } else {
            if (chars == kFrameLength)
                return Scan::NotFrame;
            if (chars < static_cast<int>(kFrameMarker.size()) && c != kFrameMarker[chars])
                return Scan::NotFrame;
            out.start[chars++] = size;
            charBytes = 1;
        }
        out.bytes[size++] = c;
    }
    if (chars != kFrameLength)
        return Scan::Short;
    out.start[chars] = size;
    out.plain = false;
    return Scan::Frame;
}

} // namespace

bool normaliseFrame(std::string_view line, NormalisedFrame &out)
{
    return scanFrame(line, out) == Scan::Frame;
}

bool mayBeginFrame(std::string_view start, NormalisedFrame &work)
{
    return scanFrame(start, work) != Scan::NotFrame;
}

std::size_t LineCutter::find(std::ptrdiff_t &cache, char c, std::size_t from) const
{
    if (cache < 0 || static_cast<std::size_t>(cache) < from) {
        const void *hit = from < m_text.size()
                              ? std::memchr(m_text.data() + from, c, m_text.size() - from)
                              : nullptr;
        cache = hit ? static_cast<const char *>(hit) - m_text.data()
                    : static_cast<std::ptrdiff_t>(m_text.size());
    }
    return static_cast<std::size_t>(cache);
}

// The first U+2028, U+2029, U+FDD0 or U+FDD1 at or after from (E2 80 A8/A9, EF B7 90/91).
LineCutter::End LineCutter::separator(std::size_t from)
{
    const std::size_t size = m_text.size();
    for (;;) {
        const std::size_t at = std::min(find(m_e2, '\xE2', from), find(m_ef, '\xEF', from));
        if (at >= size)
            return {size, 0, true};
        const bool e2 = m_text[at] == '\xE2';
        const char second = e2 ? '\x80' : '\xB7';
        if (at + 3 > size && !m_last) {
            // Cut by the end of the text: a separator if what follows completes it.
            if (at + 1 == size || m_text[at + 1] == second)
                return {at, 0, false};
        } else if (at + 3 <= size && m_text[at + 1] == second) {
            const char third = m_text[at + 2];
            if (e2 ? (third == '\xA8' || third == '\xA9') : (third == '\x90' || third == '\x91'))
                return {at, 3, true};
        }
        from = at + 1;
    }
}

LineCutter::End LineCutter::next(std::size_t from)
{
    const std::size_t size = m_text.size();
    if (m_ends == LineEnds::CrLf) {
        for (std::size_t s = from;;) {
            const std::size_t cr = find(m_cr, '\r', s);
            if (cr + 1 < size) {
                if (m_text[cr + 1] == '\n')
                    return {cr, 2, true};
                s = cr + 1;
                continue;
            }
            if (cr + 1 == size && !m_last)
                return {cr, 0, false}; // an LF may follow
            return {size, 0, true};
        }
    }
    const End sep = separator(from);
    const std::size_t end = firstCrOrLf(from, sep.at);
    if (end == sep.at)
        return sep;
    if (m_text[end] == '\n')
        return {end, 1, true};
    if (end + 1 < size)
        return {end, m_text[end + 1] == '\n' ? std::size_t{2} : std::size_t{1}, true};
    return {end, 1, m_last}; // an LF may follow and belong to this line end
}

// The first CR or LF in [from, limit), limit when there is none. Lines are
// short and end in either, so one pass over sixteen bytes at a time serves
// better than a search for each: a byte below 14 is rare in text but for them.
std::size_t LineCutter::firstCrOrLf(std::size_t from, std::size_t limit) const
{
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    // Nonzero when a byte of x is below 14 ('\r' is 13).
    const auto below14 = [](std::uint64_t x) { return (x - kOnes * 14) & ~x & kHighs; };
    const char *p = m_text.data();
    const auto crOrLf = [p](std::size_t i) { return p[i] == '\r' || p[i] == '\n'; };
    std::size_t i = from;
    for (; i + 16 <= limit; i += 16) {
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, p + i, 8);
        std::memcpy(&b, p + i + 8, 8);
        if ((below14(a) | below14(b)) == 0)
            continue;
        for (std::size_t j = i; j < i + 16; ++j) {
            if (crOrLf(j))
                return j;
        }
    }
    for (; i < limit; ++i) {
        if (crOrLf(i))
            return i;
    }
    return limit;
}

} // namespace detail

static_assert(
    [] {
        for (int k = 1; k < kChannelCount; ++k) {
            if (kChannels[k].fieldWidth != 2 && kChannels[k].fieldWidth != 3)
                return false;
        }
        return true;
    }(),
    "decodeInto() reads fields of two or three characters directly");
static_assert(
    [] {
        for (int k = 1; k < kChannelCount; ++k) {
            const double d = kChannels[k].divisor;
            if (d < 1 || d > 100 || 100 / static_cast<int>(d) * d != 100)
                return false;
        }
        return true;
    }(),
    "values are whole hundredths");

// Hundredths per unit of each channel's whole field number (100 / divisor).
constexpr auto kHundredthsPerNumber = [] {
    std::array<int, kChannelCount> factor{};
    for (int k = 1; k < kChannelCount; ++k)
        factor[static_cast<size_t>(k)] = static_cast<int>(100 / kChannels[k].divisor);
    return factor;
}();

namespace {

// Channel K's field number and sign: K is a constant, so its field's place and
// width are too.
template<int K>
std::int32_t channelNumber(const NormalisedFrame &line, bool &negate)
{
    constexpr Channel ch = kChannels[K];
    // Only the digit 0 negates; other digits and any other character leave the sign.
    if constexpr (ch.signPos != 0)
        negate = isZeroDigit(line, ch.signPos);
    else
        negate = false;
    if (line.plain) {
        // One byte per character: the usual field of two or three digits and
        // cut letters is read without the general path.
        const auto *p = reinterpret_cast<const unsigned char *>(line.bytes) + ch.fieldStart - 1;
        const int d0 = kDigitValue[p[0]];
        const int d1 = kDigitValue[p[1]];
        if constexpr (ch.fieldWidth == 3) {
            const int d2 = kDigitValue[p[2]];
            if ((d0 | d1 | d2) >= 0)
                return d0 * 100 + d1 * 10 + d2;
        } else if ((d0 | d1) >= 0) {
            return d0 * 10 + d1;
        }
    }
    return fieldNumber(line, ch.fieldStart, ch.fieldWidth);
}

template<class OnNumber, int... K>
void forEachChannel(const NormalisedFrame &line, OnNumber &onNumber,
                    std::integer_sequence<int, K...>)
{
    const auto one = [&]<int Channel>() {
        bool negate = false;
        const std::int32_t n = channelNumber<Channel>(line, negate); // sets negate first
        onNumber(Channel, n, negate);
    };
    (one.template operator()<K + 1>(), ...);
}

} // namespace

template<class OnNumber>
void FrameLine::forEachNumber(OnNumber &&onNumber) const
{
    forEachChannel(*m_work, onNumber, std::make_integer_sequence<int, kChannelCount - 1>());
}

void FrameLine::decodeInto(FrameRecord &record) const
{
    if (m_time)
        record.Time = *m_time;
    else if (record.Time.known())
        record.Time = LineTime{};
    record.Raw.assign(m_text);
    detail::upperAsciiInPlace(record.Raw.data(), record.Raw.size());
    forEachNumber([&record](int k, std::int32_t n, bool negate) {
        const double value = static_cast<double>(n) / kChannels[k].divisor;
        record.Value[static_cast<size_t>(k)] = negate ? -value : value;
    });
}

void FrameLine::decodeInto(std::string &raw, FrameHundredths &hundredths) const
{
    raw.assign(m_text);
    detail::upperAsciiInPlace(raw.data(), raw.size());
    hundredthsInto(hundredths);
}

void FrameLine::hundredthsInto(FrameHundredths &hundredths) const
{
    forEachNumber([&hundredths](int k, std::int32_t n, bool negate) {
        const std::int64_t h = std::int64_t{n} * kHundredthsPerNumber[static_cast<size_t>(k)];
        hundredths[static_cast<size_t>(k)] = negate ? -h : h;
    });
}

void FrameStream::keepUnfinished(std::string_view rest)
{
    if (rest.size() > kLongLine && !detail::mayBeginFrame(rest, m_work)) {
        // A stand-in that is no frame either, ending in the bytes that may still
        // begin the line end.
        std::string standIn = "X";
        standIn.append(rest.substr(rest.size() - 3));
        m_unfinished = std::move(standIn);
        return;
    }
    if (rest.size() > kLongLine) {
        // Blanks may pad a frame line without limit: a run of them is kept as one.
        std::string squeezed;
        for (const char c : rest) {
            if (c != ' ' || squeezed.empty() || squeezed.back() != ' ')
                squeezed.push_back(c);
        }
        m_unfinished = std::move(squeezed);
    } else if (rest.data() != m_unfinished.data()) {
        m_unfinished.assign(rest);
    }
    m_nextJudge = std::max(2 * m_unfinished.size(), kLongLine);
}

bool FrameStream::readTimeLine(std::string_view line)
{
    return parseTimeLine(line, m_time);
}

bool FrameStream::mayEndUnfinished(std::string_view block) const
{
    // Any byte that may end a line or begin a line end, also one cut by the
    // end of the unfinished part (CR LF, E2 80 A8 and the like).
    constexpr std::string_view kEndBytes("\r\n\xE2\xEF", 4);
    const std::string_view tail = std::string_view(m_unfinished).substr(m_unfinished.size() - 2);
    return block.find_first_of(kEndBytes) != std::string_view::npos
           || tail.find_first_of(kEndBytes) != std::string_view::npos;
}

} // namespace vostrel
