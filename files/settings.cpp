/*
 * Reads the settings text of KEY=value lines and checks the host and port it may contain.
 * parseSettings() starts from the caller's defaults and passes each line to applyLine(), which
 * changes only the setting its key names, so a missing key keeps its default and a later line
 * overrides an earlier one. Unknown keys and lines without '=' are ignored.
 */
#include "settings.h"

#include <utility>

namespace vostrel {

namespace {

// Only the blank is trimmed: a tab next to a key makes it match nothing.
std::string_view trimBlanks(std::string_view text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    // Cannot fail: a character other than a blank was found above.
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// ASCII case-insensitive comparison with a word that is already upper case.
bool equalsUpper(std::string_view text, std::string_view upperWord)
{
    if (text.size() != upperWord.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != upperWord[i])
            return false;
    }
    return true;
}

void applyLine(std::string_view line, Settings &settings)
{
    // '#' marks a comment only as the very first character of the line.
    if (line.empty() || line.front() == '#')
        return;
    // The first '=' splits the line, so a value may itself contain '='.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return;
    const std::string_view key = trimBlanks(line.substr(0, eq));
    const std::string_view value = trimBlanks(line.substr(eq + 1));
    if (equalsUpper(key, "IMAGE_PATH"))
        settings.imagePath = value; // a path keeps its case: file systems may tell cases apart
    else if (equalsUpper(key, "SCREENSHOT"))
        settings.screenshotButton = equalsUpper(value, "YES");
    else if (equalsUpper(key, "FLDIGI")
             && !parseHostPort(value, settings.fldigiHost, settings.fldigiPort)) {
        // A bad value puts both fields back to those of a default-constructed Settings, even after
        // an earlier good FLDIGI line.
        const Settings defaults;
        settings.fldigiHost = defaults.fldigiHost;
        settings.fldigiPort = defaults.fldigiPort;
    }
}

bool isHostCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
           || c == '-';
}

bool isV6Character(char c)
{
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':'
           || c == '.';
}

} // namespace

bool parseHostPort(std::string_view text, std::string &host, std::uint16_t &port)
{
    constexpr size_t kMaxHost = 253; // the longest DNS name
    // The last colon separates the port, so [::1]:7362 gives host ::1 and port 7362. Without the
    // brackets, ::1 is refused because a colon is no host character.
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view name = text.substr(0, colon);
    const std::string_view digits = text.substr(colon + 1);
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
        // Brackets are for IPv6 addresses only: [localhost]:7362 is refused for want of a colon
        // inside.
        if (name.empty() || name.find(':') == std::string_view::npos)
            return false;
        for (const char c : name) {
            if (!isV6Character(c))
                return false;
        }
    } else {
        if (name.empty() || name.front() == '-' || name.front() == '.')
            return false;
        for (const char c : name) {
            if (!isHostCharacter(c))
                return false;
        }
    }
    // Five digits give at most 99999, so value cannot overflow before the range check below.
    if (name.size() > kMaxHost || digits.empty() || digits.size() > 5)
        return false;
    unsigned value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1 || value > 65535)
        return false;
    // Written only after every check has passed; on false the caller's host and port are
    // unchanged.
    host = name;
    port = static_cast<std::uint16_t>(value);
    return true;
}

Settings parseSettings(std::string_view content, Settings defaults)
{
    Settings settings = std::move(defaults);
    size_t pos = 0;
    while (pos < content.size()) {
        // CR LF yields an empty line between CR and LF, which is skipped like any empty line.
        size_t end = content.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = content.size();
        applyLine(content.substr(pos, end - pos), settings);
        // Without a final line end this goes one past the size, which ends the loop.
        pos = end + 1;
    }
    return settings;
}

} // namespace vostrel
