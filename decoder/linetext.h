#pragma once

// How pasted text is cut into lines and its characters counted, for the code
// that reads it line by line.

#include <cstring>
#include <string_view>

namespace vostrel::linetext {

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

// Calls visit(line) for every line of text, cut at CR LF pairs only (a lone CR
// or LF stays in its line). An empty text has no lines at all.
template<typename Visit>
void forEachLine(std::string_view text, Visit visit)
{
    if (text.empty())
        return;
    size_t pos = 0;
    for (;;) {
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
        visit(text.substr(pos, end - pos));
        if (end >= text.size())
            return;
        pos = end + 2;
    }
}

} // namespace vostrel::linetext
