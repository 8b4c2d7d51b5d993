#include "report.h"

namespace vostrel {

std::string PadRight(std::string_view text, int)
{
    return std::string(text); // TODO
}

std::string reportText(std::string_view, const std::array<ReportRow, kChannelCount> &)
{
    return {}; // TODO
}

} // namespace vostrel
