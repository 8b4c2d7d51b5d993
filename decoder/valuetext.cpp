#include "valuetext.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace vostrel {

namespace {

// Decoded values are whole numbers of hundredths (fields divided by 1, 2 or
// 100). Such a value has at most 15 significant digits, so its text is that
// decimal exactly, written by writeHundredthsText() without the general
// conversion below.
bool asHundredths(double value, std::int64_t &hundredths)
{
    if (!(std::fabs(value) < 1e11)) // 13 digits of hundredths
        return false;
    const double scaled = value * 100;
    hundredths = static_cast<std::int64_t>(scaled + (scaled < 0 ? -0.5 : 0.5)); // -0 becomes 0
    return static_cast<double>(hundredths) / 100 == value;
}

} // namespace

std::string valueText(double value, std::string_view separator)
{
    if (std::int64_t hundredths = 0; asHundredths(value, hundredths)) {
        char buf[kMaxHundredthsText];
        const std::string_view plain(
            buf, static_cast<size_t>(writeHundredthsText(buf, hundredths) - buf));
        const size_t point = plain.find('.');
        if (point == std::string_view::npos)
            return std::string(plain);
        std::string text(plain.substr(0, point));
        text += separator;
        text += plain.substr(point + 1);
        return text;
    }
    if (!std::isfinite(value))
        return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");

    // Scientific form with 15 significant digits does the rounding: d.dddddddddddddde±x
    char buf[40];
    const auto res
        = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
    const std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    const size_t ePos = sci.find('e');
    std::string digits;
    digits.reserve(15);
    for (const char c : sci.substr(0, ePos)) {
        if (c != '.')
            digits.push_back(c);
    }
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    if (digits.empty())
        return "0"; // zero, negative zero included

    // The buffer is not terminated: read the exponent within the converted text only.
    int exponent = 0;
    const char *expBegin = sci.data() + ePos + 1;
    if (*expBegin == '+')
        ++expBegin;
    std::from_chars(expBegin, sci.data() + sci.size(), exponent);
    std::string out;
    if (value < 0)
        out.push_back('-');
    if (exponent < 0) {
        out += '0';
        out += separator;
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out += digits;
        return out;
    }
    const auto intDigits = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
        out += digits;
        out.append(intDigits - digits.size(), '0');
    } else {
        out.append(digits, 0, intDigits);
        out += separator;
        out.append(digits, intDigits);
    }
    return out;
}

namespace detail {

char *writeLargeWhole(char *out, std::uint64_t whole)
{
    if (whole < 1000000) {
        // Line and frame numbers: two pieces, the second with its leading zeros.
        out = writePiece(out, kWholePieces[whole / 1000]);
        const auto low = static_cast<unsigned>(whole % 1000);
        out[0] = static_cast<char>('0' + low / 100);
        out[1] = static_cast<char>('0' + low / 10 % 10);
        out[2] = static_cast<char>('0' + low % 10);
        return out + 3;
    }
    // Groups of three digits from the right; the first without leading zeros.
    unsigned groups[7];
    int count = 0;
    for (; whole >= 1000; whole /= 1000)
        groups[count++] = static_cast<unsigned>(whole % 1000);
    out = writePiece(out, kWholePieces[whole]);
    while (count-- > 0) {
        const unsigned g = groups[count];
        out[0] = static_cast<char>('0' + g / 100);
        out[1] = static_cast<char>('0' + g / 10 % 10);
        out[2] = static_cast<char>('0' + g % 10);
        out += 3;
    }
    return out;
}

} // namespace detail

} // namespace vostrel

namespace vostrel {

std::string counterText(int position, int total)
{
    std::string text = "#";
    text += std::to_string(position);
    text += " / ";
    text += std::to_string(total);
    return text;
}

} // namespace vostrel
