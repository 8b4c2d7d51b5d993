/*
 * Turns decoded frames into CSV rows or JSON lines, appended to a string the caller owns.
 * appendExportStart() comes first, then appendFrame() once per frame; exportPasteText() runs that
 * sequence itself for CSV and passes its buffer on in blocks. A CSV row is first tried unquoted on
 * the stack, and the quoting functions take over when a field holds a special character or the
 * text is too long. Channel index 0 is left out of both formats; the CSV header and rows must loop
 * over the same channels to keep the columns aligned.
 */
#include "frameexport.h"

#include "channels.h"
#include "framestream.h"
#include "linetime.h"
#include "textfile.h"
#include "valuetext.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace vostrel {

namespace {

void appendNumber(std::string &out, std::int64_t n)
{
    // An int64 takes at most 20 characters with its sign, so the conversion always fits.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, res.ptr);
}

bool isSpecial(char c)
{
    return c == ',' || c == '"' || c == '\r' || c == '\n';
}

bool needsQuotes(std::string_view field)
{
    return std::any_of(field.begin(), field.end(), isSpecial);
}

// Copies a field that needs no quotes to p, eight bytes at a time, checking
// as it goes (every row's raw line is), with Upper its ASCII letters
// upper-cased; false, and p unusable, when it needs quotes.
template<bool Upper>
bool copyPlainField(char *&p, std::string_view field)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    // Non-zero exactly when some byte of x is zero; the XOR with a repeated character turns
    // matching bytes into zero. For ',' (0x2C) a matching byte becomes 0, 0 - 1 gives 0xFF, and
    // the mask leaves 0x80. A borrow can mark a higher byte wrongly, but only above a real zero
    // byte, so the yes or no holds.
    const auto zeroByte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    std::size_t i = 0;
    for (; i + 8 <= field.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, field.data() + i, 8);
        if (zeroByte(w ^ (kOnes * ',')) | zeroByte(w ^ (kOnes * '"')) | zeroByte(w ^ (kOnes * '\r'))
            | zeroByte(w ^ (kOnes * '\n')))
            return false;
        if constexpr (Upper)
            w = detail::upperAsciiWord(w);
        std::memcpy(p, &w, 8);
        p += 8;
    }
    // The last 0 to 7 bytes: reading a whole word here would run past the end of the field.
    for (; i < field.size(); ++i) {
        if (isSpecial(field[i]))
            return false;
        *p++ = Upper ? detail::upperAscii(field[i]) : field[i];
    }
    return true;
}

// The line as the window keeps it.
std::string rawOf(std::string_view line)
{
    std::string raw(line);
    detail::upperAsciiInPlace(raw.data(), raw.size());
    return raw;
}

void appendCsvField(std::string &out, std::string_view field)
{
    if (!needsQuotes(field)) {
        out += field;
        return;
    }
    out.push_back('"');
    // A quote inside the field is doubled: a"b is written as "a""b".
    for (const char c : field) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

void appendJsonString(std::string &out, std::string_view s)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    while (!s.empty()) {
        // Plain ASCII needs no escape: taken a run at a time.
        std::size_t plain = 0;
        const auto isPlain = [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return b >= 0x20 && b < 0x80 && c != '"' && c != '\\';
        };
        while (plain < s.size() && isPlain(s[plain]))
            ++plain;
        out.append(s.substr(0, plain));
        s.remove_prefix(plain);
        if (s.empty())
            break;
        const char c = s[0];
        const std::size_t n = utf8CharLength(s);
        if (n == 0) {
            out += "\xEF\xBF\xBD"; // U+FFFD for a byte that starts no valid character
            // Only one byte is dropped, so a valid character right after a broken one is still
            // found.
            s.remove_prefix(1);
            continue;
        }
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += "\\u00";
            out.push_back(kHex[(c >> 4) & 0xF]);
            out.push_back(kHex[c & 0xF]);
        } else {
            out.append(s.substr(0, n));
        }
        s.remove_prefix(n);
    }
    out.push_back('"');
}

} // namespace

std::string csvHeader()
{
    std::string out = "frame,file,line,time,offset,raw";
    for (int k = 1; k < kChannelCount; ++k) {
        std::string name(kChannels[k].name);
        name += " [";
        name += kChannels[k].unit;
        name += ']';
        out.push_back(',');
        appendCsvField(out, name);
    }
    out += "\r\n";
    return out;
}

void appendCsvRow(std::string &out, const FrameOrigin &origin, const ExportFrame &frame)
{
    // The row is put together on the stack and appended at once: an export
    // writes millions of rows.
    constexpr std::size_t kTextRoom = 1024;
    // kTextRoom covers file, line and both times. The 64 covers two numbers of up to 20 digits,
    // five commas, CR LF and the bytes writePiece() may write past a piece. Each channel adds its
    // comma and its value.
    constexpr std::size_t kRowRoom
        = kTextRoom + 64 + (kChannelCount - 1) * (kMaxHundredthsText + 1);
    char row[kRowRoom];
    char *p = row;
    // Times are plain ASCII without commas: never quoted.
    const std::string when = frame.utcMs ? isoUtcText(*frame.utcMs) : std::string();
    const std::string offset = frame.offset ? offsetText(*frame.offset) : std::string();
    // Must be tested before anything is copied: copyPlainField() does not check the room left at
    // p.
    bool plain = origin.file.size() + frame.line.size() + when.size() + offset.size() <= kTextRoom;
    if (plain) {
        p = writeWholeText(p, static_cast<std::uint64_t>(origin.frame));
        *p++ = ',';
        plain = copyPlainField<false>(p, origin.file);
    }
    if (plain) {
        *p++ = ',';
        p = writeWholeText(p, static_cast<std::uint64_t>(origin.line));
        *p++ = ',';
        p = std::copy(when.begin(), when.end(), p);
        *p++ = ',';
        p = std::copy(offset.begin(), offset.end(), p);
        *p++ = ',';
        // Upper-cases as rawOf() does in the quoted path, so the raw column does not depend on the
        // path taken.
        plain = copyPlainField<true>(p, frame.line);
    }
    if (!plain) {
        // Nothing has reached out yet, so moving p back is enough to drop the half-made row. From
        // here on, row holds only the channel values and the line end.
        p = row; // start again with quotes
        appendNumber(out, origin.frame);
        out.push_back(',');
        appendCsvField(out, origin.file);
        out.push_back(',');
        appendNumber(out, origin.line);
        out.push_back(',');
        out += when;
        out.push_back(',');
        out += offset;
        out.push_back(',');
        appendCsvField(out, rawOf(frame.line));
    }
    for (int k = 1; k < kChannelCount; ++k) {
        *p++ = ',';
        // 1250 gives "12.5" and -5 gives "-0.05": the sign, the whole part, then the fraction
        // piece.
        p = writeHundredthsText(p, frame.hundredths[static_cast<std::size_t>(k)]);
    }
    *p++ = '\r';
    *p++ = '\n';
    out.append(row, p);
}

void appendJsonLine(std::string &out, const FrameOrigin &origin, const ExportFrame &frame)
{
    out += "{\"frame\":";
    appendNumber(out, origin.frame);
    out += ",\"file\":";
    appendJsonString(out, origin.file);
    out += ",\"line\":";
    appendNumber(out, origin.line);
    out += ",\"time\":";
    if (frame.utcMs)
        appendJsonString(out, isoUtcText(*frame.utcMs));
    else
        out += "null";
    out += ",\"offset\":";
    out += frame.offset ? offsetText(*frame.offset) : std::string("null");
    out += ",\"raw\":";
    appendJsonString(out, rawOf(frame.line));
    // ,"<channel name>": for each channel, made once.
    static const std::array<std::string, kChannelCount> keys = [] {
        std::array<std::string, kChannelCount> made;
        for (int k = 1; k < kChannelCount; ++k) {
            std::string &key = made[static_cast<std::size_t>(k)];
            key.push_back(',');
            appendJsonString(key, kChannels[k].name);
            key += ':';
        }
        return made;
    }();
    for (int k = 1; k < kChannelCount; ++k) {
        out += keys[static_cast<std::size_t>(k)];
        // writePiece() copies four bytes whatever the size of the piece, so even a short value
        // needs the full room.
        char value[kMaxHundredthsText];
        out.append(value,
                   writeHundredthsText(value, frame.hundredths[static_cast<std::size_t>(k)]));
    }
    out += "}\n";
}

void appendExportStart(std::string &out, ExportFormat format)
{
    if (format == ExportFormat::Csv)
        out += csvHeader();
}

void appendFrame(std::string &out, ExportFormat format, const FrameOrigin &origin,
                 const ExportFrame &frame)
{
    if (format == ExportFormat::Csv)
        appendCsvRow(out, origin, frame);
    else
        appendJsonLine(out, origin, frame);
}

bool exportPasteText(std::string_view text,
                     const std::function<bool(std::string_view block)> &write)
{
    constexpr std::size_t kBlock = 1 << 20;
    std::string out;
    appendExportStart(out, ExportFormat::Csv);
    // Reused for every line. offset is not set here, so that CSV column stays empty.
    ExportFrame frame;
    std::int64_t frames = 0;
    bool ok = true;
    forEachFrameLine(text, LineEnds::CrLf, [&](const FrameLine &line) {
        // The callback returns nothing and cannot end the walk, so lines after a failed write are
        // passed over.
        if (!ok)
            return;
        frame.line = line.text();
        line.hundredthsInto(frame.hundredths);
        frame.utcMs = line.time() ? line.time()->utcMs : std::nullopt;
        appendCsvRow(out, {++frames, {}, line.number()}, frame);
        // Tested after a whole row, so each block ends at a row end and may be somewhat longer
        // than kBlock.
        if (out.size() >= kBlock) {
            ok = write(out);
            out.clear();
        }
    });
    // Hands over what is left: just the header when there were no frames, an empty block when the
    // last row filled one. After a failure write is not called again.
    return ok && write(out);
}

} // namespace vostrel
