#include "cutnumber.h"

#include <limits>

namespace vostrel {

namespace {

// Cut letters become their digits; every other character stays.
char cutDigit(char c)
{
    const int d = cutDigitValue(c);
    return d >= 0 ? static_cast<char>('0' + d) : c;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::int32_t DecodeCutNumber(std::string &field)
{
    for (char &c : field)
        c = cutDigit(c);

    constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max();
    bool negative = false;
    bool atStart = true;
    bool inFraction = false;
    bool sawDigit = false;
    std::int64_t whole = 0;   // saturates a little above the 32-bit range
    int firstFraction = -1;   // first digit after the point, -1 when none
    bool restNonZero = false; // any non-zero digit after the first fraction digit

    for (const char c : field) {
        if (c == '\t' || c == '\n')
            continue; // skipped wherever they stand
        if (atStart && (c == '+' || c == '-')) {
            negative = c == '-';
            atStart = false;
            continue;
        }
        atStart = false;
        if (isDigit(c)) {
            sawDigit = true;
            const int d = c - '0';
            if (!inFraction) {
                if (whole <= kLimit)
                    whole = whole * 10 + d;
            } else if (firstFraction < 0) {
                firstFraction = d;
            } else if (d != 0) {
                restNonZero = true;
            }
        } else if (c == '.' && !inFraction) {
            inFraction = true;
        } else {
            break;
        }
    }
    if (!sawDigit)
        return 0;

    // Round half to even on the exact decimal digits, so no binary fraction error creeps in.
    const bool above = firstFraction > 5 || (firstFraction == 5 && restNonZero);
    const bool half = firstFraction == 5 && !restNonZero;
    if (above || (half && whole % 2 != 0))
        ++whole;

    if (negative)
        whole = -whole;
    if (whole > kLimit)
        return std::numeric_limits<std::int32_t>::max();
    if (whole < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(whole);
}

} // namespace vostrel
