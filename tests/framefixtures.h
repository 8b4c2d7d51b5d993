#pragma once

// Frame lines for tests and benchmarks, built from whole numbers per channel.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vostrel::fixtures {

// The line of the worked example, in lower case and grouped with blanks as a listener pastes it.
inline const std::string kExampleLine
    = "cas2t ftft a4t d1u d0e e0t e1u atb u6t v4e 1u3 0ae 1ad 0t6 1v7 auve bdnt auve";
inline const std::string kExampleNormalised
    = "CAS2TFTFTA4TD1UD0EE0TE1UATBU6TV4E1U30AE1AD0T61V7AUVEBDNTAUVE";

// n[1..8] from 0 to 999, n[9..13] from -99 to 99 (sign digit 0 for negatives).
inline std::string frameLine(const std::array<int, 14> &n, const std::string &tail = "AUVEBDNTAUVE")
{
    std::string line = "CAS2TFTFT";
    char buf[8];
    for (int k = 1; k <= 8; ++k) {
        std::snprintf(buf, sizeof buf, "%03d", n[k] % 1000);
        line += buf;
    }
    for (int k = 9; k <= 13; ++k) {
        std::snprintf(buf, sizeof buf, "%c%02d", n[k] < 0 ? '0' : '1', std::abs(n[k]) % 100);
        line += buf;
    }
    return line + tail;
}

// A frame whose values all follow from its number, so any two frames differ.
inline std::string numberedFrame(int i)
{
    return frameLine({0, i % 1000, (i * 7) % 1000, 800 + i % 50, 500, 512, i % 200, 260,
                      (i * 3) % 1000, i % 60 - 20, -15, 18, -6, 37});
}

} // namespace vostrel::fixtures
