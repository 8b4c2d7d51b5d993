#pragma once

#include <cstdint>
#include <string>

namespace vostrel {

// The digit a character stands for in a field: 0-9 for themselves, T A U V E B D N
// for 0 1 2 3 5 7 8 9 (cut numbers, case-sensitive); -1 for anything else.
constexpr int cutDigitValue(char c)
{
    switch (c) {
    case 'T':
        return 0;
    case 'A':
        return 1;
    case 'U':
        return 2;
    case 'V':
        return 3;
    case 'E':
        return 5;
    case 'B':
        return 7;
    case 'D':
        return 8;
    case 'N':
        return 9;
    default:
        return c >= '0' && c <= '9' ? c - '0' : -1;
    }
}

// The cut letter a digit is sent as; '\0' for 4 and 6, which have none.
constexpr char cutLetter(int digit)
{
    for (char c = 'A'; c <= 'Z'; ++c) {
        if (cutDigitValue(c) == digit)
            return c;
    }
    return '\0';
}

// Translates the cut-number letters of a field into digits, in place, and reads
// the leading number of the result, rounded half to even. A field that starts
// with no number gives 0; numbers beyond the 32-bit range saturate.
std::int32_t DecodeCutNumber(std::string &field);

} // namespace vostrel
