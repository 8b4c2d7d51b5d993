#pragma once

#include <string>
#include <string_view>

namespace vostrel {

// The text form of a stored value as the window shows it: 15 significant
// digits, plain decimal, no trailing zeros, "0" before the separator below 1,
// no digit grouping, and a negative zero written "0". The caller passes the
// decimal separator of the user's locale.
std::string valueText(double value, std::string_view separator);

// The longest text writeValueText() gives.
inline constexpr int kMaxValueText = 400;

// valueText(value, ".") written at out, which has room for kMaxValueText
// bytes; returns the end. For exports of many values, without allocations.
char *writeValueText(char *out, double value);

} // namespace vostrel

namespace vostrel {

// The frame counter beside the scroll bar: "#<position> / <total>", plain decimal.
std::string counterText(int position, int total);

} // namespace vostrel
