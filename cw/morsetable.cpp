/*
 * Holds the one table of Morse characters; morseElements scans it for a character's elements, and
 * morseUnits works out the keyed length from such elements alone.
 */
#include "morsetable.h"

#include <cctype>

namespace vostrel::cw {

const std::vector<MorseSymbol> &morseTable()
{
    // Built on the first call and kept until the program ends, so the reference returned stays
    // valid.
    static const std::vector<MorseSymbol> table = {
        {"A", ".-"},        {"B", "-..."},     {"C", "-.-."},     {"D", "-.."},     {"E", "."},
        {"F", "..-."},      {"G", "--."},      {"H", "...."},     {"I", ".."},      {"J", ".---"},
        {"K", "-.-"},       {"L", ".-.."},     {"M", "--"},       {"N", "-."},      {"O", "---"},
        {"P", ".--."},      {"Q", "--.-"},     {"R", ".-."},      {"S", "..."},     {"T", "-"},
        {"U", "..-"},       {"V", "...-"},     {"W", ".--"},      {"X", "-..-"},    {"Y", "-.--"},
        {"Z", "--.."},      {"0", "-----"},    {"1", ".----"},    {"2", "..---"},   {"3", "...--"},
        {"4", "....-"},     {"5", "....."},    {"6", "-...."},    {"7", "--..."},   {"8", "---.."},
        {"9", "----."},     {".", ".-.-.-"},   {",", "--..--"},   {"?", "..--.."},  {"/", "-..-."},
        {"=", "-...-"},     {"+", ".-.-."},    {"-", "-....-"},   {"'", ".----."},  {"(", "-.--."},
        {")", "-.--.-"},    {":", "---..."},   {";", "-.-.-."},   {"\"", ".-..-."}, {"@", ".--.-."},
        {"<SK>", "...-.-"}, {"<AS>", ".-..."}, {"<SN>", "...-."},
    };
    return table;
}

std::string_view morseElements(char c)
{
    // toupper is undefined for negative values, which a plain char may hold, hence the cast.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const MorseSymbol &s : morseTable()) {
        // The size test keeps prosigns out: '<' does not find <SK>.
        if (s.text.size() == 1 && s.text[0] == upper)
            return s.elements;
    }
    return {};
}

int morseUnits(std::string_view elements)
{
    int units = 0;
    // Whatever is not a dash counts as a dot.
    for (char e : elements)
        units += e == '-' ? 3 : 1;
    // n elements have n - 1 gaps: ".-" gives 1 + 3 + 1 = 5. Empty input would otherwise give -1.
    return elements.empty() ? 0 : units + static_cast<int>(elements.size()) - 1;
}

} // namespace vostrel::cw
