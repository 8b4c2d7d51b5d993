/*
 * Finds a UTC start time in a recording's file name. Each run of digits in the last path part is
 * offered to timeAt(), which recognizes the layout, rebuilds it as ISO text and leaves the
 * conversion to parseIsoUtc(). The first run that gives a time wins.
 */
#include "recordingname.h"

#include "linetime.h"

#include <string>

namespace vostrel {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// count digits at name[at], and no digit right after them.
bool digitRun(std::string_view name, std::size_t at, std::size_t count)
{
    // Keeps every index below inside the name, so callers may pass a position near its end.
    if (at + count > name.size())
        return false;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!isDigit(name[i]))
            return false;
    }
    return at + count == name.size() || !isDigit(name[at + count]);
}

// "YYYYMMDD" + separator + "HHMMSS" at name[at] as ISO text.
std::optional<std::int64_t> compact(std::string_view name, std::size_t at)
{
    // Offset 8 holds the separator and is skipped: 20161103_123456 becomes 2016-11-03T12:34:56Z.
    // Only digits were checked before, not the ranges of month or hour.
    std::string iso(name.substr(at, 4));
    iso += '-';
    iso += name.substr(at + 4, 2);
    iso += '-';
    iso += name.substr(at + 6, 2);
    iso += 'T';
    iso += name.substr(at + 9, 2);
    iso += ':';
    iso += name.substr(at + 11, 2);
    iso += ':';
    iso += name.substr(at + 13, 2);
    iso += 'Z';
    return parseIsoUtc(iso);
}

// The time at name[at], which starts a run of digits.
std::optional<std::int64_t> timeAt(std::string_view name, std::size_t at)
{
    // 20161103_123456Z, 20161103T123456Z; gqrx_20161103_123456.
    if (digitRun(name, at, 8) && at + 15 <= name.size()
        && (name[at + 8] == '_' || name[at + 8] == 'T') && digitRun(name, at + 9, 6)) {
        const bool zulu = at + 15 < name.size() && name[at + 15] == 'Z';
        // The prefix must be the whole start of the name: my_gqrx_20161103_123456 does not count.
        const bool gqrx = name[at + 8] == '_' && name.substr(0, at) == "gqrx_";
        if (zulu || gqrx)
            return compact(name, at);
        return std::nullopt;
    }
    // 2016-11-03T12-34-56, 2016-11-03T12:34:56 with a fraction or a Z after it.
    if (digitRun(name, at, 4) && at + 19 <= name.size() && name[at + 4] == '-'
        && name[at + 7] == '-' && name[at + 10] == 'T' && name[at + 13] == name[at + 16]
        && (name[at + 13] == '-' || name[at + 13] == ':') && digitRun(name, at + 5, 2)
        && digitRun(name, at + 8, 2) && digitRun(name, at + 11, 2) && digitRun(name, at + 14, 2)
        && digitRun(name, at + 17, 2)) {
        // parseIsoUtc() gets colons in the time whichever separator the name uses.
        std::string iso(name.substr(at, 19));
        iso[13] = ':';
        iso[16] = ':';
        std::size_t end = at + 19;
        // The point counts only with a digit after it: .25 is taken as a fraction, .wav is left
        // alone.
        if (end + 1 < name.size() && name[end] == '.' && isDigit(name[end + 1])) {
            for (++end; end < name.size() && isDigit(name[end]); ++end) {
            }
            iso += name.substr(at + 19, end - at - 19);
        }
        // The Z is added whether or not the name has one, so this form is read as UTC.
        return parseIsoUtc(iso + 'Z');
    }
    return std::nullopt;
}

} // namespace

std::optional<std::int64_t> recordingStartFromName(std::string_view path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (std::size_t at = 0; at < name.size(); ++at) {
        // Only the first digit of a run is tried; starting inside a longer number could match its
        // tail as a date.
        if (!isDigit(name[at]) || (at > 0 && isDigit(name[at - 1])))
            continue;
        if (const std::optional<std::int64_t> start = timeAt(name, at))
            return start;
    }
    return std::nullopt;
}

} // namespace vostrel
