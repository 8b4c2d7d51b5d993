// Reads the fuzzer's bytes as a conf.ini text and aborts when the settings
// come out of something the text cannot have asked for.

#include "settings.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using vostrel::Settings;

void check(bool ok, const char *what)
{
    // Aborting is how a broken rule reaches libFuzzer, which then keeps the input that caused it.
    if (!ok) {
        std::fprintf(stderr, "fuzz_settings: %s\n", what);
        std::abort();
    }
}

// Every check below rests on these four fields, so a field added to Settings goes unchecked until
// it is compared here.
bool sameSettings(const Settings &a, const Settings &b)
{
    return a.imagePath == b.imagePath && a.screenshotButton == b.screenshotButton
           && a.fldigiHost == b.fldigiHost && a.fldigiPort == b.fldigiPort;
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Keys ignore letter case, so a key or value is looked for the same way.
bool containsIgnoringCase(std::string_view text, std::string_view word)
{
    if (word.size() > text.size())
        return false;
    // Tries each start that leaves room for the whole word: in "xFldigi=" the word "FLDIGI" fails
    // at i = 0 and matches at i = 1, where j reaches 6. An empty word matches at once, even in an
    // empty text.
    for (size_t i = 0; i + word.size() <= text.size(); ++i) {
        size_t j = 0;
        while (j < word.size() && upper(text[i + j]) == upper(word[j]))
            ++j;
        if (j == word.size())
            return true;
    }
    return false;
}

void checkWithDefaults(std::string_view content, const Settings &defaults)
{
    const Settings result = vostrel::parseSettings(content, defaults);
    check(sameSettings(result, vostrel::parseSettings(content, defaults)),
          "the same text read twice gives different settings");

    // These checks run one way only: a missing key must leave its default, while a key name found
    // anywhere in the text, even inside a value, just skips the check.
    if (content.find('=') == std::string_view::npos)
        check(sameSettings(result, defaults), "a text without \"=\" changed the settings");
    if (!containsIgnoringCase(content, "SCREENSHOT"))
        check(result.screenshotButton == defaults.screenshotButton,
              "the button changed without a SCREENSHOT key");
    if (!containsIgnoringCase(content, "IMAGE_PATH"))
        check(result.imagePath == defaults.imagePath,
              "the prefix changed without an IMAGE_PATH key");

    if (!containsIgnoringCase(content, "FLDIGI"))
        check(result.fldigiHost == defaults.fldigiHost && result.fldigiPort == defaults.fldigiPort,
              "fldigi's address changed without a FLDIGI key");
    // Whatever the text, the address is one that cannot reach into a URL's other parts.
    check(result.fldigiPort != 0, "fldigi's port is 0");
    // 253 characters is the longest host name DNS can write out.
    check(!result.fldigiHost.empty() && result.fldigiHost.size() <= 253, "fldigi's host length");
    // The colon is there for IPv6 addresses.
    check(result.fldigiHost.find_first_not_of(
              "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:")
              == std::string::npos,
          "fldigi's host holds a character no host name has");

    // The default prefix need not occur in the text, so only a changed one is held against it.
    if (result.imagePath != defaults.imagePath) {
        const std::string_view path = result.imagePath;
        check(path.find_first_of("\r\n") == std::string_view::npos, "the prefix holds a line end");
        check(!path.starts_with(' ') && !path.ends_with(' '), "the prefix keeps outer blanks");
        // Letter case is ignored here too, and an emptied prefix passes because an empty word is
        // always found.
        check(containsIgnoringCase(content, path), "the prefix is not a value of the text");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view content(reinterpret_cast<const char *>(data), size);
    // The two runs use opposite defaults, so a setting that happens to equal one default still
    // shows as a change against the other. The fldigi fields keep their own initial values, which
    // must pass the address checks as well.
    checkWithDefaults(content, Settings{"/opt/vostrel/", true});
    checkWithDefaults(content, Settings{"", false});
    return 0;
}
