#pragma once

// The lines of a text cut at CR LF pairs with find(), not as the decoder cuts
// them, so the fuzzers compare the two ways.

#include <string_view>
#include <vector>

namespace vostrel::fuzzing {

inline std::vector<std::string_view> cutLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    if (text.empty())
        return lines;
    size_t pos = 0;
    for (;;) {
        const size_t end = text.find("\r\n", pos);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(pos));
            return lines;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
}

} // namespace vostrel::fuzzing
