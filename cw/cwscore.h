#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vostrel::cw {

// How well text was decoded: the character error rate is the edit distance
// between the sent and the decoded text, blanks and line ends removed, over
// the number of sent characters.
struct CwScore
{
    double characterErrorRate = 0.0;
    int exactLines = 0; // sent lines found exactly (blanks removed) among the decoded lines
};

CwScore scoreDecoding(const std::vector<std::string> &sentLines, std::string_view decoded);

} // namespace vostrel::cw
