/*
 * Turns line times into text and back, with UTC held as whole milliseconds since 1970. Both UTC
 * formatters get their calendar fields from one shared splitter, while the ISO parser works the
 * other way through std::chrono dates. A time line is written as mark, UTC time, offset, source
 * and details. The parser takes them off the front in that same order, shortening the rest of the
 * line after each part it accepts, so the two must change together.
 */
#include "linetime.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace vostrel {

namespace {

constexpr std::int64_t kMsPerTenth = 100;
constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::int64_t kMsPerDay = 86'400'000;

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    // Built-in division cuts towards zero, so a remainder with differing signs needs one less: -1
    // by 1000 gives -1, not 0. Times before 1970 depend on this.
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

struct Fields
{
    int year, month, day, hour, minute, second, tenth;
};

// Rounds to the nearest tenth of a second and cuts into calendar fields.
Fields fieldsOf(std::int64_t utcMs)
{
    using namespace std::chrono;
    // Rounding comes before the split so that a carry reaches every field: 59,960 ms becomes 600
    // tenths, shown as 00:01:00.0 and not as second 59 with a tenth of 10.
    const std::int64_t tenths = floorDiv(utcMs + kMsPerTenth / 2, kMsPerTenth);
    const std::int64_t ms = tenths * kMsPerTenth;
    const std::int64_t days = floorDiv(ms, kMsPerDay);
    // The floored day keeps this between 0 and 86,399,999 even for negative times, so no field
    // below comes out negative.
    const std::int64_t inDay = ms - days * kMsPerDay;
    const year_month_day date{sys_days{std::chrono::days{days}}};
    return {static_cast<int>(date.year()),
            static_cast<int>(static_cast<unsigned>(date.month())),
            static_cast<int>(static_cast<unsigned>(date.day())),
            static_cast<int>(inDay / 3'600'000),
            static_cast<int>(inDay / 60'000 % 60),
            static_cast<int>(inDay / kMsPerSecond % 60),
            static_cast<int>(inDay / kMsPerTenth % 10)};
}

bool digits(std::string_view text, std::size_t at, std::size_t count, int &value)
{
    // Too short a text leaves value as it was; a wrong character further on leaves it partly
    // built, so use it only after true.
    if (at + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string_view trimmed(std::string_view s)
{
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

} // namespace

std::int64_t utcAfter(std::int64_t startUtcMs, double offsetS)
{
    return startUtcMs + std::llround(offsetS * kMsPerSecond);
}

LineTime recordingLineTime(double endS, std::optional<std::int64_t> startUtcMs)
{
    LineTime time;
    if (startUtcMs)
        time.utcMs = utcAfter(*startUtcMs, endS);
    time.offset = endS;
    time.source = "recording";
    return time;
}

std::string isoUtcText(std::int64_t utcMs)
{
    const Fields f = fieldsOf(utcMs);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%dZ", f.year, f.month, f.day,
                  f.hour, f.minute, f.second, f.tenth);
    return text;
}

std::string readableUtcText(std::int64_t utcMs)
{
    // Whole seconds are cut off first, or the rounding to tenths could push the second up: 51,960
    // ms reads 51 here but 52.0 in isoUtcText().
    const Fields f = fieldsOf(floorDiv(utcMs, kMsPerSecond) * kMsPerSecond);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", f.year, f.month, f.day,
                  f.hour, f.minute, f.second);
    return text;
}

std::string offsetText(double seconds)
{
    char text[40];
    // Adding 0.0 turns a negative zero into a plain one: -0.04 rounds to -0.0 and would otherwise
    // print as "-0.0".
    std::snprintf(text, sizeof text, "%.1f", std::round(seconds * 10) / 10 + 0.0);
    return text;
}

std::string timeSummary(const LineTime &time)
{
    std::string text;
    if (time.utcMs)
        text = readableUtcText(*time.utcMs);
    else if (time.offset)
        text = offsetText(*time.offset) + " s into the recording";
    else
        return text;
    if (!time.source.empty())
        text += " \u00B7 " + time.source;
    return text;
}

std::optional<std::int64_t> parseIsoUtc(std::string_view text)
{
    // 2026-12-13T05:32:51Z: 20 characters at least.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The size test must stay ahead of the first text[...], since the fixed positions up to 19 are
    // read without further checks.
    if (!digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-'
        || !digits(text, 5, 2, month) || text[7] != '-' || !digits(text, 8, 2, day)
        || (text[10] != 'T' && text[10] != ' ') || !digits(text, 11, 2, hour) || text[13] != ':'
        || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second))
        return std::nullopt;
    std::size_t at = 19;
    std::int64_t ms = 0;
    if (text[at] == '.') {
        std::int64_t scale = 100;
        for (++at; at < text.size() && isDigit(text[at]); ++at) {
            // The weights run 100, 10, 1 and then 0, so digits after the third are accepted but
            // dropped: ".4" gives 400 ms, ".4567" gives 456.
            ms += (text[at] - '0') * scale;
            scale /= 10;
        }
        if (at == 20)
            return std::nullopt; // a point without a digit
    }
    // The length is compared first because the fraction may have run to the end of the text, where
    // text[at] would be out of range.
    if (at + 1 != text.size() || text[at] != 'Z')
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                              std::chrono::day{unsigned(day)}};
    // ok() refuses dates such as 30 February; a leap second written as 60 is refused too.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const std::int64_t days = sys_days{date}.time_since_epoch().count();
    return days * kMsPerDay + ((hour * 60 + minute) * 60 + second) * kMsPerSecond + ms;
}

std::string timeLineText(const LineTime &time)
{
    std::string line(1, kTimeLineMark);
    if (time.utcMs) {
        line += ' ';
        line += isoUtcText(*time.utcMs);
    }
    if (time.offset) {
        line += " +";
        line += offsetText(*time.offset);
        line += " s";
    }
    for (const std::string_view part :
         {std::string_view(time.source), std::string_view(time.details)}) {
        if (!part.empty()) {
            line += ' ';
            line += part;
        }
    }
    return line;
}

std::optional<LineTime> parseTimeLine(std::string_view line)
{
    LineTime time;
    if (!parseTimeLine(line, time))
        return std::nullopt;
    return time;
}

bool parseTimeLine(std::string_view line, LineTime &time)
{
    if (line.empty() || line[0] != kTimeLineMark)
        return false;
    // The caller may pass a LineTime still filled from an earlier line, and known() below must see
    // only what this line gives. Source and details are overwritten on success alone.
    time.utcMs.reset();
    time.offset.reset();
    std::string_view rest = trimmed(line.substr(1));
    const auto takeWord = [&rest](std::size_t from) {
        const std::size_t end = std::min(rest.find(' ', from), rest.size());
        const std::string_view word = rest.substr(0, end);
        return word;
    };
    // The time, its date and time of day joined by a T or a blank.
    const std::string_view iso = takeWord(rest.size() > 10 && rest[10] == ' ' ? 11 : 0);
    // A failed parse leaves utcMs empty and rest untouched, so a wrong guess about the blank does
    // no harm: "sound card 812 Hz" also has a blank at index 10.
    if ((time.utcMs = parseIsoUtc(iso)))
        rest = trimmed(rest.substr(iso.size()));
    // The offset: "+83.4 s".
    if (rest.starts_with('+')) {
        const std::string_view number = takeWord(0);
        const std::string_view unit = trimmed(rest.substr(number.size()));
        double seconds = 0;
        // from_chars takes no leading plus, hence the + 1. A minus after it is read, which matches
        // timeLineText() writing an offset of -5 as "+-5.0 s".
        const auto [end, error]
            = std::from_chars(number.data() + 1, number.data() + number.size(), seconds);
        // The unit must be a word of its own: in "+83.4 sound card" the s belongs to the source,
        // so no offset is taken.
        if (error == std::errc() && end == number.data() + number.size()
            && (unit == "s" || unit.starts_with("s "))) {
            time.offset = seconds;
            rest = trimmed(unit.substr(1));
        }
    }
    if (!time.known())
        return false;
    // The source's words come first; what it measured starts with a figure.
    std::size_t split = 0;
    // Steps from word to word: "sound card 812 Hz" stops at 11, giving "sound card" and "812 Hz".
    // A source word that starts with a digit therefore reads back as details.
    while (split < rest.size() && !isDigit(rest[split])) {
        const std::size_t blank = rest.find(' ', split);
        if (blank == std::string_view::npos) {
            split = rest.size();
            break;
        }
        // This finds a word every time, because rest was trimmed and cannot end in blanks.
        split = rest.find_first_not_of(' ', blank);
    }
    time.source = trimmed(rest.substr(0, split));
    time.details = trimmed(rest.substr(split));
    return true;
}

} // namespace vostrel
