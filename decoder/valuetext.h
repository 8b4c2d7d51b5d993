#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vostrel {

// The text form of a stored value as the window shows it: 15 significant
// digits, plain decimal, no trailing zeros, "0" before the separator below 1,
// no digit grouping, and a negative zero written "0". The caller passes the
// decimal separator of the user's locale.
std::string valueText(double value, std::string_view separator);

// The room writeHundredthsText() and writeWholeText() need at out: the
// longest text and the few bytes beyond it that they may overwrite.
inline constexpr int kMaxHundredthsText = 24;

namespace detail {

// A short piece of text, written by copying all four bytes and advancing by size.
struct TextPiece
{
    char text[4] = {};
    std::uint8_t size = 0;
};

// 0 to 999 in decimal, without leading zeros.
inline constexpr auto kWholePieces = [] {
    std::array<TextPiece, 1000> table{};
    for (int i = 0; i < 1000; ++i) {
        TextPiece &p = table[static_cast<std::size_t>(i)];
        if (i >= 100)
            p.text[p.size++] = static_cast<char>('0' + i / 100);
        if (i >= 10)
            p.text[p.size++] = static_cast<char>('0' + i / 10 % 10);
        p.text[p.size++] = static_cast<char>('0' + i % 10);
    }
    return table;
}();

// The fraction of 0 to 99 hundredths: nothing, ".5" or ".25".
inline constexpr auto kCentPieces = [] {
    std::array<TextPiece, 100> table{};
    for (int i = 1; i < 100; ++i) {
        TextPiece &p = table[static_cast<std::size_t>(i)];
        p.text[p.size++] = '.';
        p.text[p.size++] = static_cast<char>('0' + i / 10);
        if (i % 10 != 0)
            p.text[p.size++] = static_cast<char>('0' + i % 10);
    }
    return table;
}();

inline char *writePiece(char *out, const TextPiece &piece)
{
    std::memcpy(out, piece.text, sizeof piece.text);
    return out + piece.size;
}

char *writeLargeWhole(char *out, std::uint64_t whole);

} // namespace detail

// A whole number in plain decimal, written at out; returns the end.
inline char *writeWholeText(char *out, std::uint64_t whole)
{
    return whole < 1000 ? detail::writePiece(out, detail::kWholePieces[whole])
                        : detail::writeLargeWhole(out, whole);
}

// The text valueText(hundredths / 100.0, ".") gives for a whole number of
// hundredths below 10^13 in size, written at out; returns the end. For exports
// of many values, without floating point and allocations; inline, as exports
// write millions.
inline char *writeHundredthsText(char *out, std::int64_t hundredths)
{
    if (hundredths < 0) {
        *out++ = '-';
        hundredths = -hundredths;
    }
    const auto magnitude = static_cast<std::uint64_t>(hundredths);
    out = writeWholeText(out, magnitude / 100);
    return detail::writePiece(out, detail::kCentPieces[magnitude % 100]);
}

} // namespace vostrel

namespace vostrel {

// The frame counter beside the scroll bar: "#<position> / <total>", plain decimal.
std::string counterText(int position, int total);

} // namespace vostrel
