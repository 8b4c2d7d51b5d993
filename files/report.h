#pragma once

#include "channels.h"

#include <array>
#include <string>
#include <string_view>

namespace vostrel {

// Who wrote the program; the report's title line and the information window show it.
inline constexpr std::string_view kAuthorshipNotice = "written by the Vostrel developers";

// Line 1 of the report: the program title, three blanks, the authorship notice.
inline constexpr std::string_view kReportTitle = "Vostrel   written by the Vostrel developers";
static_assert(kReportTitle.ends_with(kAuthorshipNotice));

// The text followed by blanks up to width characters (code points); a longer text is kept whole.
std::string PadRight(std::string_view text, int width);

// One channel as the window shows it: option caption, value box text, unit caption.
struct ReportRow
{
    std::string name;
    std::string value;
    std::string unit;
};

// The whole report, every line ended by CR LF: title, rule, blank, raw line,
// blank, six pair rows (1/2 .. 11/12) and the row of channel 13.
std::string reportText(std::string_view rawLine, const std::array<ReportRow, kChannelCount> &rows);

} // namespace vostrel
