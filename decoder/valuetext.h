#pragma once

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

// The text valueText(hundredths / 100.0, ".") gives for a whole number of
// hundredths below 10^13 in size, written at out; returns the end. For exports
// of many values, without floating point and allocations.
char *writeHundredthsText(char *out, std::int64_t hundredths);

} // namespace vostrel

namespace vostrel {

// The frame counter beside the scroll bar: "#<position> / <total>", plain decimal.
std::string counterText(int position, int total);

} // namespace vostrel
