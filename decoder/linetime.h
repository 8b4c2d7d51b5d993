#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vostrel {

// When a line was received and from where: the UTC time its last character
// ended, its offset from the start of a recording, and the source ("sound
// card", "fldigi", "recording") with what it measured ("812 Hz 22 wpm 14 dB").
// A station log writes it as the line's time line.
struct LineTime
{
    std::optional<std::int64_t> utcMs; // milliseconds since 1970-01-01 00:00 UTC
    std::optional<double> offset;      // seconds from the recording's start
    std::string source;
    std::string details;

    bool known() const { return utcMs.has_value() || offset.has_value(); }
};

// The UTC time offsetS seconds after startUtcMs, to the millisecond.
std::int64_t utcAfter(std::int64_t startUtcMs, double offsetS);

// The time of a line that ended endS seconds into a recording: its offset,
// and its UTC time when the recording's start is known.
LineTime recordingLineTime(double endS, std::optional<std::int64_t> startUtcMs);

// A time line begins with this character; it can never begin a frame or
// come near one (see checkLine()).
inline constexpr char kTimeLineMark = '#';

// ISO 8601 in UTC to a tenth of a second: 2026-12-13T05:32:51.4Z.
std::string isoUtcText(std::int64_t utcMs);
// The same to the second, for people: 2026-12-13 05:32:51 UTC.
std::string readableUtcText(std::int64_t utcMs);
// An offset in seconds to a tenth, with "." whatever the locale: 83.4.
std::string offsetText(double seconds);

// When and from where, for people: "2026-12-13 05:32:51 UTC · sound card",
// "83.4 s into the recording · recording"; empty when not known.
std::string timeSummary(const LineTime &time);

// Reads YYYY-MM-DDTHH:MM:SS[.fraction]Z (a blank for the T is taken too);
// nothing when it is no valid time.
std::optional<std::int64_t> parseIsoUtc(std::string_view text);

// "# 2026-12-13T05:32:51.4Z sound card 812 Hz 22 wpm 14 dB" (no line end);
// an offset follows the time as "+83.4 s". Needs a time or an offset.
std::string timeLineText(const LineTime &time);

// The time, source and details of a time line; nothing when the line is
// none. The source is the words before the first that starts with a digit.
std::optional<LineTime> parseTimeLine(std::string_view line);
// The same into time, reusing its storage (a log is read line by line); false
// when the line is none, and time is then of no use.
bool parseTimeLine(std::string_view line, LineTime &time);

} // namespace vostrel
