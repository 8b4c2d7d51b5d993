#include "linechooser.h"

#include <algorithm>
#include <cstdlib>

namespace vostrel::cw {

namespace {
constexpr double steadyS = 2.0; // wanted this long before a change
// The reading not chosen keeps its lines this long: as long as either timer
// may hold a line's start back.
constexpr double keptS = 96.0;
constexpr std::size_t leadLines = 4;      // lines both read that lead() weighs
constexpr std::size_t scoredLines = 8;    // finished lines kept for pairing
constexpr std::size_t maxFitChars = 1024; // far past any grammar's places
// Where the two read the first line differently, it waits for both to end
// it, to go on from the one that fits better; at most this far into the
// audio (a line the other never ends).
constexpr double maxFirstHoldS = 90.0;
// The grid's decider may hold characters this much longer than the runs'
// before the first line can be compared.
constexpr double catchUpS = 2.0;
// The two deciders place a character's end this far apart at most.
constexpr double sameCharacterS = 0.1;
// Where the runs have heard nothing for this long since the grid began a
// line, their levels are upset (the band came back from silence, a deep
// fade): the grid's line goes on. Longer than the runs wait for a new
// frame's timing (two seconds) after the grid's first character, which may
// be garble before the frame. A blip of noise the grid reads in a pause has
// fewer characters, or spans less time.
constexpr double deafS = 5.0;
constexpr std::size_t deafCharacters = 3;
constexpr double readForS = 2.0;
// The runs' line that begins within this of the grid's is the same line.
constexpr double sameLineS = 1.0;
} // namespace

int grammarFit(const LineGrammar &grammar, std::string_view line)
{
    std::string chars;
    for (char c : line)
        if (c != ' ')
            chars += c;
    if (grammar.empty())
        return -static_cast<int>(std::count(chars.begin(), chars.end(), '*'));
    // Whatever was keyed before the line (a carrier, garble) is no part of it:
    // the best fit from any character on.
    const auto places = static_cast<int>(grammar.size());
    const auto n = static_cast<int>(chars.size());
    int best = -places;
    for (int from = 0; from < std::max(n, 1); ++from) {
        int fit = -std::abs(n - from - places);
        for (int i = 0; i < std::min(places, n - from); ++i) {
            const char c = chars[static_cast<std::size_t>(from + i)];
            const std::string &set = grammar[static_cast<std::size_t>(i)];
            fit += c != '*' && (set.empty() || set.find(c) != std::string::npos) ? 1 : 0;
        }
        best = std::max(best, fit);
    }
    return best;
}

LineChooser::LineChooser(TextSink sink, LineGrammar grammar)
    : m_sink(std::move(sink)), m_grammar(std::move(grammar))
{
}

void LineChooser::push(Source from, std::string_view text, double endS)
{
    Reading &r = reading(from);
    if (!text.empty() && text.front() == '\n') {
        endLine(from);
        text.remove_prefix(1);
    }
    if (!text.empty()) {
        if (r.lines.empty() || r.lines.back().ended) {
            r.lines.emplace_back();
            r.lines.back().startS = endS;
            while (!text.empty() && text.front() == ' ')
                text.remove_prefix(1);
        }
        Line &l = r.lines.back();
        l.chunks.push_back({std::string(text), endS});
        for (char c : text) {
            if (c != ' ' && l.text.size() < maxFitChars) {
                l.text += c;
                l.ends.push_back(endS);
            }
        }
        l.endS = endS;
        if (m_held && !m_disagree)
            m_disagree = disagree();
    }
    if (!m_held && from == m_active)
        pump();
}

void LineChooser::take(std::optional<Source> wanted, double nowS)
{
    if (wanted && *wanted != m_wanted) {
        m_wanted = *wanted;
        m_wantedSinceS = nowS;
    }
    // The grid's decider may hold characters longer: before the runs take
    // the first line, it catches up, so the two can be compared.
    const bool gridBehind = m_wanted == Source::Runs && !m_runs.lines.empty()
                            && (m_grid.lines.empty()
                                || m_grid.lines.back().endS < m_runs.lines.back().endS - catchUpS);
    const bool firstLineOpen
        = m_held && !m_paired && (m_disagree || gridBehind) && nowS < maxFirstHoldS;
    if ((wanted || !m_held) && !firstLineOpen) {
        // Before anything went on, the first reading known takes the first line.
        if (m_wanted != m_active && !m_outOpen && (m_held || nowS - m_wantedSinceS >= steadyS))
            m_active = m_wanted;
        else if (!m_held && !m_outOpen && m_active == Source::Runs && runsDeaf(nowS))
            m_active = Source::Grid; // for this line; the runs are wanted again after it
        // The choice stays open until the reading taken has something to give.
        if (!reading(m_active).lines.empty())
            m_held = false;
        pump();
    }
    trim(nowS);
}

void LineChooser::flush()
{
    if (m_held)
        m_active = m_wanted;
    endLine(m_active);
    m_held = false;
    pump();
}

int LineChooser::lead() const
{
    int sum = 0;
    for (int l : m_leads)
        sum += l;
    return sum;
}

bool LineChooser::runsDeaf(double nowS)
{
    // The grid's first line not gone on that it has read for a while; blips
    // of noise before it go with it.
    auto line = std::find_if(m_grid.lines.begin(), m_grid.lines.end(), [this](const Line &l) {
        return !l.dropped && !l.started && l.startS > m_lastOutS
               && (l.text.size() >= deafCharacters || !l.ended);
    });
    if (line == m_grid.lines.end() || line->text.size() < deafCharacters
        || nowS - line->startS < deafS || line->endS - line->startS < readForS)
        return false;
    const double fromS = line->startS - sameLineS;
    if (std::any_of(m_runs.lines.begin(), m_runs.lines.end(),
                    [fromS](const Line &l) { return !l.dropped && l.endS >= fromS; }))
        return false;
    for (auto blip = m_grid.lines.begin(); blip != line; ++blip)
        if (!blip->started)
            blip->dropped = true;
    return true;
}

bool LineChooser::disagree() const
{
    // Their first lines so far, up to where both have got (one decider may
    // hold characters longer), a character's time apart.
    if (m_grid.lines.empty() || m_runs.lines.empty())
        return false;
    const Line &grid = m_grid.lines.front();
    const Line &runs = m_runs.lines.front();
    const double upToS = std::min(grid.endS, runs.endS) - sameCharacterS;
    auto upTo = [&](const Line &l) {
        const auto n = std::upper_bound(l.ends.begin(), l.ends.end(), upToS) - l.ends.begin();
        return std::string_view(l.text).substr(0, static_cast<std::size_t>(n));
    };
    return upTo(grid) != upTo(runs);
}

void LineChooser::endLine(Source from)
{
    Reading &r = reading(from);
    if (r.lines.empty() || r.lines.back().ended)
        return;
    Line &l = r.lines.back();
    l.ended = true;
    score(from, l);
    if (!m_held && from == m_active)
        pump();
}

void LineChooser::pump()
{
    Reading &r = reading(m_active);
    while (!r.lines.empty()) {
        Line &l = r.lines.front();
        // A line that begins before what went on ends is the same stretch of
        // audio, read by the other reading.
        if (!l.started && !l.dropped && l.startS <= m_lastOutS)
            l.dropped = true;
        if (!l.dropped) {
            for (const Chunk &c : l.chunks) {
                l.started = true;
                m_outOpen = true;
                m_lastOutS = c.endS;
                m_sink(c.text, c.endS);
            }
            if (l.ended && m_outOpen) {
                m_outOpen = false;
                m_sink("\n", l.endS);
            }
        }
        l.chunks.clear();
        if (!l.ended)
            break;
        r.lines.pop_front();
    }
}

void LineChooser::score(Source from, const Line &line)
{
    Reading &mine = reading(from);
    Reading &other = reading(from == Source::Grid ? Source::Runs : Source::Grid);
    mine.scored.push_back({line.startS, line.endS, grammarFit(m_grammar, line.text)});
    Scored &s = mine.scored.back();
    for (Scored &o : other.scored) {
        if (o.paired || o.startS > s.endS || s.startS > o.endS)
            continue;
        o.paired = s.paired = m_paired = true;
        const int runs = from == Source::Runs ? s.fit : o.fit;
        const int grid = from == Source::Grid ? s.fit : o.fit;
        if (runs != grid)
            m_leads.push_back(runs > grid ? 1 : -1);
        if (m_leads.size() > leadLines)
            m_leads.pop_front();
        break;
    }
    while (mine.scored.size() > scoredLines)
        mine.scored.pop_front();
}

void LineChooser::trim(double nowS)
{
    Reading &r = reading(m_active == Source::Grid ? Source::Runs : Source::Grid);
    for (Line &l : r.lines) {
        if (l.startS <= m_lastOutS || l.endS < nowS - keptS) {
            l.dropped = true;
            l.chunks.clear();
        }
    }
    while (!r.lines.empty() && r.lines.front().ended && r.lines.front().dropped)
        r.lines.pop_front();
}

} // namespace vostrel::cw
