/*
 * Lays out the text report of one raw line and its channel values in fixed columns. reportText()
 * joins padded cells into lines, two channels side by side, with PadRight() counting characters
 * rather than bytes to keep the columns straight.
 */
#include "report.h"

namespace vostrel {

namespace {

constexpr int kNameWidth = 32;
constexpr int kValueWidth = 10;
constexpr int kUnitWidth = 10;
constexpr int kRightUnitWidth = 8;
constexpr std::string_view kSeparator = " |  ";
constexpr std::string_view kLineEnd = "\r\n";

std::string leftHalf(const ReportRow &row)
{
    return PadRight(row.name, kNameWidth) + PadRight(row.value, kValueWidth)
           + PadRight(row.unit, kUnitWidth);
}

} // namespace

std::string PadRight(std::string_view text, int width)
{
    // Every byte that is not a UTF-8 continuation byte starts a character.
    int characters = 0;
    // "°C" is three bytes but two characters, so at width 10 it gets eight blanks.
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++characters;
    }
    std::string padded(text);
    if (characters < width)
        padded.append(static_cast<size_t>(width - characters), ' ');
    return padded;
}

std::string reportText(std::string_view rawLine, const std::array<ReportRow, kChannelCount> &rows)
{
    std::string text;
    const auto addLine = [&text](std::string_view line) {
        text += line;
        text += kLineEnd;
    };
    addLine(kReportTitle);
    addLine(std::string(56, '='));
    addLine({});
    addLine(rawLine);
    addLine({});
    // Pairs n with n + 1, up to 11 and 12. Entry 0 of rows is not read, and channel 13 follows
    // alone, so rows needs at least 14 entries.
    for (int n = 1; n <= 11; n += 2) {
        const ReportRow &right = rows[static_cast<size_t>(n + 1)];
        addLine(leftHalf(rows[static_cast<size_t>(n)]) + std::string(kSeparator)
                + PadRight(right.name, kNameWidth) + PadRight(right.value, kValueWidth)
                + PadRight(right.unit, kRightUnitWidth));
    }
    addLine(leftHalf(rows[13]));
    return text;
}

} // namespace vostrel
