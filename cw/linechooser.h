#pragma once

#include "linegrammar.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel::cw {

// How well a line fits the grammar: one point for each place holding one of
// its characters, one off for each character too many or too few, from the
// character on where it fits best (what was keyed before a line, a carrier
// or garble, is no part of it). Without places, one off for each pattern
// that is no character. Blanks do not count.
int grammarFit(const LineGrammar &grammar, std::string_view line);

// After the two character deciders: the text of the dot grid's reading (the
// one that hears a weak signal) and of the learnt timing's (the one that
// reads a strong signal of any timing) come in; one goes on to the listener.
// It changes only between lines, and only to a reading wanted for a while,
// so a line comes from one reading from its first character to its last.
// The other's lines are kept for a while: where the new one has read a line
// the old one did not, that line still goes on; a line the old one has
// already given is not given twice.
//
// Where the runs hear nothing for a while the grid reads a line (their levels
// upset by a band that came back from silence), that line goes on from the
// grid.
//
// Where both read the same line, the one that fits the grammar better earns
// a point; lead() tells which has fitted better lately, so a reading that
// fails on this signal (elements split by fading, lost while the tone is
// found again) does not go on reading it.
class LineChooser
{
public:
    enum class Source { Grid, Runs };
    using TextSink = std::function<void(std::string_view text, double endS)>;

    LineChooser(TextSink sink, LineGrammar grammar);

    // Text from one reading's character decider, as the decider gives it.
    void push(Source from, std::string_view text, double endS);
    // wanted: the reading that should go on now; none while that is not known
    // yet (a strong signal whose timing is still being learnt: the first line
    // waits for it). Where the two read the first line differently, it waits
    // for both to end it, and goes on from the one that fits better; until
    // the reading taken first has read something, the choice stays open.
    // nowS: the audio's time now.
    void take(std::optional<Source> wanted, double nowS);
    // End of the input: what the active reading has goes on, its line ends.
    void flush();

    Source active() const { return m_active; }
    // Over the last lines both have read: above zero the runs have fitted
    // better, below zero the grid.
    int lead() const;

private:
    struct Chunk
    {
        std::string text; // a character, a blank before it within a line
        double endS = 0.0;
    };
    struct Line
    {
        std::vector<Chunk> chunks; // not gone on yet
        std::string text;          // its characters, for the fit
        std::vector<double> ends;  // where each of them ends
        double startS = 0.0;       // where its first character ends
        double endS = 0.0;
        bool ended = false;
        bool started = false; // its first character has gone on
        bool dropped = false; // the other reading has given it already
    };
    struct Scored
    {
        double startS = 0.0;
        double endS = 0.0;
        int fit = 0;
        bool paired = false;
    };
    struct Reading
    {
        std::deque<Line> lines;
        std::deque<Scored> scored;
    };

    Reading &reading(Source s) { return s == Source::Grid ? m_grid : m_runs; }
    void endLine(Source from);
    void pump();
    void score(Source from, const Line &line);
    void trim(double nowS);
    bool disagree() const;
    // Drops the grid's blips before the line it finds.
    bool runsDeaf(double nowS);

    TextSink m_sink;
    LineGrammar m_grammar;
    Reading m_grid;
    Reading m_runs;
    Source m_active = Source::Grid;
    Source m_wanted = Source::Grid;
    double m_wantedSinceS = 0.0;
    bool m_held = true;       // nothing has gone on yet, the choice is still open
    bool m_outOpen = false;   // a line has gone on without its end
    double m_lastOutS = -1.0; // where the last character that went on ends
    std::deque<int> m_leads;  // +1 the runs fitted better, -1 the grid
    bool m_disagree = false;  // the first line is read differently by the two
    bool m_paired = false;    // a line has been read by both
};

} // namespace vostrel::cw
