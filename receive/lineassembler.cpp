#include "lineassembler.h"

namespace vostrel {

// Placeholder until the line rules land: passes line ends through.
std::vector<std::string> LineAssembler::feed(std::string_view text, double now)
{
    std::vector<std::string> lines;
    for (const char c : text) {
        if (c == '\n') {
            lines.push_back(m_line);
            m_line.clear();
        } else {
            m_line.push_back(c);
        }
    }
    m_lastText = now;
    return lines;
}

std::vector<std::string> LineAssembler::poll(double /*now*/)
{
    return {};
}

std::vector<std::string> LineAssembler::flush()
{
    std::vector<std::string> lines;
    if (!m_line.empty())
        lines.push_back(m_line);
    m_line.clear();
    return lines;
}

} // namespace vostrel
