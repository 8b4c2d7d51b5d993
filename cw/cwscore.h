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
    int characters = 0; // sent, blanks removed
    int errors = 0;     // the edit distance
    int exactLines = 0; // sent lines found exactly (blanks removed) among the decoded lines
    std::vector<bool> lineExact; // for each sent line
};

CwScore scoreDecoding(const std::vector<std::string> &sentLines, std::string_view decoded);

// A 95 % interval of an error rate from errors in trials: the Wilson score
// interval, which stays within 0 to 1 and holds for few or no errors. Errors
// beyond the trials count as trials.
struct RateInterval
{
    double low = 0.0;
    double high = 1.0;
};
RateInterval wilsonInterval(int errors, int trials);

} // namespace vostrel::cw
