#pragma once

#include "pauses.h"

#include <string>
#include <string_view>
#include <vector>

namespace vostrel {

// Cuts a stream of received text into lines, as a listener would write them
// down: a line ends at a line end in the stream, where the stream shows the
// frame marker again, at once when it holds a whole frame (the marker and 60
// characters without blanks, so a frame never waits for the pause), and after
// a pause of 1.5 s or more without new text. A line without the marker also
// ends at a blank once it is far longer than a frame. Times are seconds on any steady
// clock; text is UTF-8.
class LineAssembler
{
public:
    static constexpr double kPauseSeconds = cw::linePauseS;

    // Timed: a pause in the arrival of text ends a line (fldigi's stream).
    // FromText: only the text's own line ends do (the CW decoder judges pauses
    // on the keying; the time between its characters coming out is no pause).
    enum class Pauses { Timed, FromText };

    explicit LineAssembler(Pauses pauses = Pauses::Timed) : m_pauses(pauses) {}

    // Text received at `now`; gives the lines it completes, in order.
    std::vector<std::string> feed(std::string_view text, double now);
    // The line a pause has completed by `now`, if any; call it regularly.
    std::vector<std::string> poll(double now);
    // End of reception: the text still pending, as a last line.
    std::vector<std::string> flush();

    bool hasPending() const { return !m_line.empty(); }

private:
    void add(char c, std::vector<std::string> &lines);
    void endLine(std::vector<std::string> &lines);
    bool pauseBefore(double now) const;
    void cutBeforeMarker(std::vector<std::string> &lines);
    void cutLooseLine(std::vector<std::string> &lines);
    bool holdsProsign() const;

    std::string m_line;
    double m_lastText = 0.0;
    Pauses m_pauses = Pauses::Timed;
    // The last non-blank characters of the line (upper-cased, one byte each;
    // a character beyond ASCII counts as '\x80') and where each starts in m_line.
    std::string m_tail;
    std::vector<size_t> m_tailStart;
    int m_characters = 0;     // non-blank characters of the line
    bool m_framed = false;    // the line starts with the frame marker
    int m_prosignLength = -1; // characters since an unclosed '<'; -1 outside a prosign
    int m_continuations = 0;  // continuation bytes still due for the last character
};

} // namespace vostrel
