#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vostrel {

// The text form of a stored value as the window shows it: 15 significant
// digits, plain decimal, no trailing zeros, "0" before the separator below 1,
// no digit grouping, and a negative zero written "0". The caller passes the
// decimal separator of the user's locale.
std::string valueText(double value, std::string_view separator);

// The longest text writeHundredthsText() gives.
inline constexpr int kMaxHundredthsText = 24;

namespace detail {

// The digits of 0 to 999, three characters each.
inline constexpr auto kThreeDigits = [] {
    std::array<char, 3000> table{};
    for (int i = 0; i < 1000; ++i) {
        table[static_cast<std::size_t>(3 * i)] = static_cast<char>('0' + i / 100);
        table[static_cast<std::size_t>(3 * i + 1)] = static_cast<char>('0' + i / 10 % 10);
        table[static_cast<std::size_t>(3 * i + 2)] = static_cast<char>('0' + i % 10);
    }
    return table;
}();

char *writeLargeWhole(char *out, std::uint64_t whole);

} // namespace detail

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
    const std::uint64_t whole = magnitude / 100;
    if (whole < 1000) {
        const char *digits = detail::kThreeDigits.data() + 3 * whole;
        if (whole >= 100)
            *out++ = digits[0];
        if (whole >= 10)
            *out++ = digits[1];
        *out++ = digits[2];
    } else {
        out = detail::writeLargeWhole(out, whole);
    }
    const auto cents = static_cast<unsigned>(magnitude % 100);
    if (cents != 0) {
        *out++ = '.';
        *out++ = static_cast<char>('0' + cents / 10);
        if (cents % 10 != 0)
            *out++ = static_cast<char>('0' + cents % 10);
    }
    return out;
}

} // namespace vostrel

namespace vostrel {

// The frame counter beside the scroll bar: "#<position> / <total>", plain decimal.
std::string counterText(int position, int total);

} // namespace vostrel
