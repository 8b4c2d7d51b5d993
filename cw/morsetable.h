#pragma once

#include <string_view>
#include <vector>

namespace vostrel::cw {

// One Morse character: its text and its elements ('.' dot, '-' dash).
struct MorseSymbol
{
    std::string_view text;
    std::string_view elements;
};

// Letters, digits, the usual punctuation and the prosigns, as sent by
// amateur stations; prosigns written in angle brackets (<SK>).
const std::vector<MorseSymbol> &morseTable();

// The elements of a character ('a' and 'A' alike), empty when it has none.
std::string_view morseElements(char c);

// Length in dot units of a character keyed from its elements, without the gap
// after it: dot 1, dash 3, one unit between elements.
int morseUnits(std::string_view elements);

} // namespace vostrel::cw
