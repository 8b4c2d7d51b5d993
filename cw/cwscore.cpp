/*
 * Scores decoded Morse text against the lines sent and tells how far an error rate can be relied
 * on. Both texts first lose their blanks and become upper case, so spacing and case cost nothing.
 * The character errors are counted over all lines joined, so a line broken at another place adds
 * none, while exact lines are matched one by one.
 */
#include "cwscore.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vostrel::cw {

namespace {

std::string withoutBlanks(std::string_view s)
{
    std::string out;
    for (char c : s) {
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

std::size_t editDistance(const std::string &a, const std::string &b)
{
    // One row serves the whole table: before pass i, row[j] is the distance from the first i - 1
    // characters of a to the first j of b, and diagonal saves the value just overwritten. "AB"
    // against "AC" goes 0 1 2, then 1 0 1, then 2 1 1: one error.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}

} // namespace

CwScore scoreDecoding(const std::vector<std::string> &sentLines, std::string_view decoded)
{
    std::string sent;
    for (const std::string &line : sentLines)
        sent += withoutBlanks(line);
    std::vector<std::string> heard;
    std::size_t start = 0;
    while (start <= decoded.size()) {
        std::size_t end = decoded.find('\n', start);
        if (end == std::string_view::npos)
            end = decoded.size();
        heard.push_back(withoutBlanks(decoded.substr(start, end - start)));
        start = end + 1;
    }
    CwScore score;
    std::string all;
    for (const std::string &h : heard)
        all += h;
    score.characters = static_cast<int>(sent.size());
    score.errors = static_cast<int>(editDistance(sent, all));
    // Surplus decoded characters count as errors too, so the rate can exceed 1.
    score.characterErrorRate
        = sent.empty() ? 0.0 : static_cast<double>(score.errors) / score.characters;
    for (const std::string &line : sentLines) {
        const auto found = std::find(heard.begin(), heard.end(), withoutBlanks(line));
        score.lineExact.push_back(found != heard.end());
        if (found != heard.end()) {
            ++score.exactLines;
            found->clear(); // each decoded line counts once
        }
    }
    return score;
}

RateInterval wilsonInterval(int errors, int trials)
{
    if (trials <= 0)
        return {};
    constexpr double z = 1.959964; // the normal quantile of 97.5 %
    const double n = trials;
    // Capping the errors keeps p * (1 - p) from going negative under the root. No errors in 10
    // trials give 0 to about 0.28.
    const double p = std::min(errors, trials) / n;
    const double centre = (p + z * z / (2 * n)) / (1 + z * z / n);
    const double half = z / (1 + z * z / n) * std::sqrt(p * (1 - p) / n + z * z / (4 * n * n));
    return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

} // namespace vostrel::cw
