#pragma once

#include "framerecord.h"
#include "framestream.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vostrel {

// Where a frame came from: its number among the frames of its input (as the
// window counts them), the input's name and the 1-based line in it.
struct FrameOrigin
{
    std::int64_t frame = 0;
    std::string_view file;
    std::int64_t line = 0;
};

// The CSV header row (RFC 4180, CR LF): frame,file,line,time,offset,raw and
// one column per channel, "<channel name> [<unit>]".
std::string csvHeader();

// A frame line as the exports take it: the line as it stands in its text
// (written as the window keeps it, ASCII letters upper-cased), the values
// in hundredths (see FrameLine::hundredthsInto()), and when it was received:
// the UTC time (written as 2026-12-13T05:32:51.4Z) and the seconds from the
// start of its recording, each empty (null) when unknown.
struct ExportFrame
{
    std::string_view line;
    FrameHundredths hundredths{};
    std::optional<std::int64_t> utcMs;
    std::optional<double> offset;
};

// One CSV row: values in their text form with "." whatever the locale.
void appendCsvRow(std::string &out, const FrameOrigin &origin, const ExportFrame &frame);

// One JSON object and LF: the same fields, numbers as JSON numbers, the values
// keyed by channel name. Invalid UTF-8 in the strings becomes U+FFFD.
void appendJsonLine(std::string &out, const FrameOrigin &origin, const ExportFrame &frame);

enum class ExportFormat { Csv, Jsonl };

// What an export starts with: the CSV header, nothing for jsonl.
void appendExportStart(std::string &out, ExportFormat format);
void appendFrame(std::string &out, ExportFormat format, const FrameOrigin &origin,
                 const ExportFrame &frame);

// The CSV of every frame of the paste box's text (CR LF lines, file empty), all
// of them, handed to write in blocks; stops at the first write that fails.
bool exportPasteText(std::string_view text,
                     const std::function<bool(std::string_view block)> &write);

} // namespace vostrel
