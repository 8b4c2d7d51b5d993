#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel {

// What became of one line of a paste, judged on its normalised form (upper-cased,
// blanks removed) by the same rules as the paste processing.
enum class LineMark : std::uint8_t {
    None,        // noise, a header, an empty line: nothing to say
    Frame,       // a frame line with every field readable
    BadField,    // a frame line, but a field holds a character that is neither digit nor cut letter
    WrongLength, // begins with the marker but is not 60 characters long
    WrongMarker, // 60 characters, the first nine differ from the marker in one or two places
};

struct LineCheck
{
    int frame = 0; // 1-based number among all frame lines of the text (also beyond 1000); 0: none
    LineMark mark = LineMark::None;
};

// One entry per line of text, cut at CR LF pairs as the paste processing cuts it.
std::vector<LineCheck> checkLines(std::string_view text);

// The check of a single line (without its line end).
LineMark checkLine(std::string_view line);

// Why a line is marked, for the user: "59 characters; a frame has 60",
// "begins CAS2TFTF7, not CAS2TFTFT", "Bus Voltage: D1X — X is no digit" (one such
// line per faulty field, joined by '\n'). Empty for a good frame and an unmarked line.
std::string lineNote(std::string_view line);

} // namespace vostrel
