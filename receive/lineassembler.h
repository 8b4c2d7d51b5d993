#pragma once

#include "pauses.h"

#include <string>
#include <string_view>
#include <vector>

namespace vostrel {

// A complete line and where its last character ended, seconds on the clock
// the text was fed with.
struct TimedLine
{
    std::string text;
    double endS = 0.0;
    bool operator==(const TimedLine &) const = default;
};

// Cuts a stream of received text into lines, as a listener would write them
// down: a line ends at a line end in the stream, where the stream shows the
// frame marker again, at once when it holds a whole frame (the marker and 60
// characters without blanks, so a frame never waits for the pause), and after
// a pause of 1.5 s or more without new text. From a decoder's text, a few
// characters keyed right before the marker with no pause between (a garble,
// a tuning call before the frame) are no line. A line without the marker also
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
    // The same, each line with the `now` its last character came with.
    void feed(std::string_view text, double now, std::vector<TimedLine> &lines);
    // The line a pause has completed by `now`, if any; call it regularly.
    std::vector<std::string> poll(double now);
    // End of reception: the text still pending, as a last line.
    std::vector<std::string> flush();
    void flush(std::vector<TimedLine> &lines);

    bool hasPending() const { return !m_line.empty(); }

private:
    void add(char c, std::vector<TimedLine> &lines);
    void endLine(std::vector<TimedLine> &lines, double endS);
    void endLine(std::vector<TimedLine> &lines) { endLine(lines, m_lastCharAt); }
    bool pauseBefore(double now) const;
    void cutBeforeMarker(std::vector<TimedLine> &lines);
    void cutLooseLine(std::vector<TimedLine> &lines);
    bool holdsProsign() const;

    std::string m_line;
    double m_lastText = 0.0;
    double m_now = 0.0;        // the time of the text being added
    double m_lastCharAt = 0.0; // when the line's last non-blank character came
    double m_wordEndAt = 0.0;  // when the last character before its last blank came
    Pauses m_pauses = Pauses::Timed;
    // The last non-blank characters of the line (upper-cased, one byte each;
    // a character beyond ASCII counts as '\x80') and where each starts in m_line.
    std::string m_tail;
    std::vector<size_t> m_tailStart;
    std::vector<double> m_tailAt; // and when each came
    double m_beforeTailAt = 0.0;  // when the character before the tail came
    int m_characters = 0;         // non-blank characters of the line
    bool m_framed = false;        // the line starts with the frame marker
    int m_prosignLength = -1;     // characters since an unclosed '<'; -1 outside a prosign
    int m_continuations = 0;      // continuation bytes still due for the last character
    int m_blankRun = 0;           // blanks at the line's end
};

} // namespace vostrel
