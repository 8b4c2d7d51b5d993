// Feeds the fuzzer's bytes to the line rules as a received stream, in pieces at
// times the bytes choose, and aborts when a line breaks the rules.

#include "channels.h"
#include "lineassembler.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_lines: %s\n", what);
        std::abort();
    }
}

// Upper-cased, without blanks, one byte for each character (bytes beyond ASCII
// become '\x80', as they can never be part of the marker). A continuation byte
// belongs to the character before only where a lead byte asked for it; a stray
// one (only in broken UTF-8) is a character of its own.
std::string packed(std::string_view line)
{
    std::string out;
    int due = 0;
    for (const char c : line) {
        const auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) == 0x80 && due > 0) {
            --due;
            continue;
        }
        due = b >= 0xF0 && b < 0xF8 ? 3 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xC0 && b < 0xE0 ? 1 : 0;
        if (c == ' ')
            continue;
        out.push_back(b >= 0x80 ? '\x80' : (c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c));
    }
    return out;
}

void checkLine(const std::string &line)
{
    check(!line.empty(), "an empty line");
    check(line.front() != ' ' && line.back() != ' ', "a line with outer blanks");
    for (const char c : line) {
        const auto b = static_cast<unsigned char>(c);
        check(b >= 0x20 && b != 0x7F, "a control character in a line");
    }
    check(line.find("\xE2\x80\xA8") == std::string::npos
              && line.find("\xE2\x80\xA9") == std::string::npos,
          "a line separator in a line");
    const std::string p = packed(line);
    const size_t marker = p.find(vostrel::kFrameMarker);
    check(marker == std::string::npos || marker == 0, "the frame marker inside a line");
    // A frame ends at once; a prosign or a broken character may hold it for a few more.
    if (marker == 0)
        check(p.size() <= vostrel::kFrameLength + 10, "a frame line far longer than a frame");
    else
        check(p.size() <= 260, "an endless line without the marker");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Byte 0xFF followed by a byte: a new piece, that many tenths of a second
    // later (0 polls without text, 0xFE ends the reception); all else is text.
    vostrel::LineAssembler lines;
    double now = 0.0;
    std::string piece;
    auto take = [](const std::vector<std::string> &out) {
        for (const std::string &line : out)
            checkLine(line);
    };
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != 0xFF || i + 1 == size) {
            piece.push_back(static_cast<char>(data[i]));
            continue;
        }
        const std::uint8_t code = data[++i];
        take(lines.feed(piece, now));
        piece.clear();
        if (code == 0xFE) {
            take(lines.flush());
            check(!lines.hasPending(), "text pending after the end");
        } else if (code == 0) {
            take(lines.poll(now));
        } else {
            now += code / 10.0;
        }
    }
    take(lines.feed(piece, now));
    take(lines.flush());
    check(!lines.hasPending(), "text pending after the end");
    return 0;
}
