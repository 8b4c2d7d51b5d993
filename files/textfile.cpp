/*
 * Decides whether bytes are text and rewrites text with uniform line ends. pasteTextOf has isText
 * walk the whole input, one utf8CharLength step per character beyond ASCII, before it cuts any
 * line, so the cutter only gets valid UTF-8.
 */
#include "textfile.h"

#include "framestream.h"

#include <cstring>

namespace vostrel {

std::size_t utf8CharLength(std::string_view s)
{
    if (s.empty())
        return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t n = 0;
    // lo and hi bound the second byte only. After E0 or F0 a higher lo rejects overlong forms;
    // after F4 a hi of 0x8F stops at U+10FFFF.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 < 0x80)
        return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        lo = b0 == 0xE0 ? 0xA0 : 0x80;
        hi = b0 == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        lo = b0 == 0xF0 ? 0x90 : 0x80;
        hi = b0 == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A character cut off by the end of the input counts as invalid.
    if (s.size() < n)
        return 0;
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF))
            return 0;
    }
    return n;
}

bool isText(std::string_view bytes)
{
    // NUL is valid UTF-8, so the walk below would accept it.
    if (std::memchr(bytes.data(), '\0', bytes.size()))
        return false;
    while (!bytes.empty()) {
        // Plain ASCII runs are the common case.
        if (static_cast<unsigned char>(bytes[0]) < 0x80) {
            bytes.remove_prefix(1);
            continue;
        }
        const std::size_t n = utf8CharLength(bytes);
        if (n == 0)
            return false;
        bytes.remove_prefix(n);
    }
    return true;
}

std::optional<std::string> pasteTextOf(std::string_view bytes)
{
    if (!isText(bytes))
        return std::nullopt;
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    std::string text;
    // Spare room for added CRs, enough for one per 32 bytes; beyond that the string just grows.
    text.reserve(bytes.size() + bytes.size() / 32);
    detail::LineCutter cutter(bytes, LineEnds::Any, true);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const detail::LineCutter::End end = cutter.next(pos);
        text.append(bytes.substr(pos, end.at - pos));
        // Length 0 means the text ended without a line end, so "a\nb" gives "a\r\nb" with nothing
        // added after it.
        if (end.length == 0)
            break;
        text += "\r\n";
        pos = end.at + end.length;
    }
    return text;
}

} // namespace vostrel
