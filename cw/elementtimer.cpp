#include "elementtimer.h"

#include "pauses.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vostrel::cw {

namespace {

constexpr std::size_t keptMarks = 40;  // the marks the lengths are learnt from
constexpr std::size_t keptSpaces = 60; // the gaps
constexpr std::size_t minMarks = 12;   // before the timing is known
constexpr std::size_t minSpaces = 8;
// Runs held before it: a strong signal shows its timing within seconds.
constexpr double heldS = 24.0;
constexpr double twoKinds = 2.0; // a dash at least this many dots: both kinds seen
constexpr double apart = 1.8;    // kinds of gap at least this far apart
constexpr double widestWordGap
    = 3.5; // character gaps: a word gap is 7 dots to 3, a beacon's 8 to 3
constexpr double longestGapDashes = 5.0; // longer gaps are pauses (a beacon's word gap is 4 dashes)
constexpr double carrierDashes = 2.5;    // a key held this many dashes is no element, ...
constexpr double longestElementS = 0.6;  // ... nor one longer than a dash of four dots at 10 wpm
constexpr double dropShare = 0.5;        // of an element gap: a gap shorter is a drop in a mark
constexpr int rounds = 10;               // of sorting into kinds
// A slot's ratio: plainly keyed or not, more than all the frame grammar's
// priors over a frame could bend (a new line read into a keyed dash).
constexpr double clear = 50.0;
constexpr int dashSlots = 3;
constexpr int characterGapSlots = 3;
constexpr int wordGapSlots = 7;
constexpr double longerThanWords = 1.5; // a silence this many word gaps is a slot a unit
constexpr double nearKind = 0.3;        // a run this near its kind's length (log): read cleanly
constexpr std::size_t keptFits = 40;
constexpr double cleanFit = 0.95;   // this share of runs near their kind: read cleanly, ...
constexpr double unclearFit = 0.75; // ... until fewer than this are

// Sorts lengths into kinds around the given centres (log lengths), each kind's
// centre its members' mean; a kind without members keeps its centre.
template<std::size_t N>
void sortIntoKinds(const std::deque<double> &lengths, std::array<double, N> &centres)
{
    std::vector<double> logs(lengths.size());
    std::transform(lengths.begin(), lengths.end(), logs.begin(),
                   [](double len) { return std::log(len); });
    for (int r = 0; r < rounds; ++r) {
        std::array<double, N> sum{};
        std::array<int, N> count{};
        for (double l : logs) {
            std::size_t best = 0;
            for (std::size_t k = 1; k < N; ++k) {
                if (std::abs(l - centres[k]) < std::abs(l - centres[best]))
                    best = k;
            }
            sum[best] += l;
            ++count[best];
        }
        for (std::size_t k = 0; k < N; ++k) {
            if (count[k] > 0)
                centres[k] = sum[k] / count[k];
        }
    }
}

double between(double a, double b)
{
    return std::sqrt(a * b);
}

} // namespace

double ElementTimer::longestGap() const
{
    const double dash = m_dash > 0.0      ? m_dash
                        : m_marks.empty() ? linePauseS
                                          : *std::max_element(m_marks.begin(), m_marks.end());
    return std::min(linePauseS, longestGapDashes * dash);
}

bool ElementTimer::carrier(const KeyingRun &run) const
{
    return run.keyed
           && (run.lengthS() > longestElementS
               || (m_ready && run.lengthS() > carrierDashes * m_dash));
}

void ElementTimer::push(const KeyingRun &run, std::vector<SlotRatio> &out)
{
    if (run.open) {
        if (!m_ready)
            return;
        if (m_pendingMark && !m_pendingGap && run.lengthS() >= dropShare * m_elementGap)
            flush(out);
        if (run.startS != m_openStartS) {
            m_openStartS = run.startS;
            m_given = 0;
        }
        // A gap goes out as soon as it is known to be at least a character
        // gap, and grows, so a character and a line end on time.
        if (run.lengthS() < between(m_elementGap, m_charGap))
            return;
        const int target = run.lengthS() < between(m_charGap, m_wordGap)
                               ? characterGapSlots
                               : spaceSlots(run.lengthS());
        if (target > m_given) {
            slots(target - m_given, false, m_given > 0 ? m_givenEndS : run.startS, run.endS, out);
            m_givenEndS = run.endS;
        }
        m_given = std::max(m_given, target);
        return;
    }
    const bool wasReady = m_ready;
    if (run.strong) {
        if (run.keyed && !carrier(run)) {
            m_marks.push_back(run.lengthS());
            if (m_marks.size() > keptMarks)
                m_marks.pop_front();
        } else if (!run.keyed && run.lengthS() < longestGap()) {
            m_spaces.push_back(run.lengthS());
            if (m_spaces.size() > keptSpaces)
                m_spaces.pop_front();
        }
        learn();
    }
    if (m_ready) {
        if (!wasReady) {
            for (const KeyingRun &held : m_held)
                give(held, out);
            m_held.clear();
        }
        give(run, out);
        return;
    }
    m_held.push_back(run);
    while (m_held.front().endS < run.endS - heldS)
        m_held.pop_front();
}

void ElementTimer::learn()
{
    if (m_marks.size() < minMarks || m_spaces.size() < minSpaces)
        return;
    std::array<double, 2> marks{};
    if (m_ready) {
        marks = {std::log(m_dot), std::log(m_dash)};
    } else {
        const auto [lo, hi] = std::minmax_element(m_marks.begin(), m_marks.end());
        marks = {std::log(*lo), std::log(*hi)};
    }
    sortIntoKinds(m_marks, marks);
    const double dot = std::exp(marks[0]);
    const double dash = std::exp(marks[1]);
    if (dash < twoKinds * dot)
        return; // one kind of mark so far: no lengths to learn from
    std::array<double, 3> gaps{};
    if (m_ready)
        gaps = {std::log(m_elementGap), std::log(m_charGap), std::log(m_wordGap)};
    else {
        // The first gaps: most are between elements, and the lowest quarter
        // of them starts that kind (an envelope's keyed edges make marks
        // shorter and gaps longer alike, so the marks do not give it). A dash
        // is two units longer than a dot whatever the edges: the character
        // gap starts two units over the element gap, the word gap six. Taken
        // from the gaps alone, the first few words (mostly element gaps, one
        // character gap, one word gap) started the kinds too close, and every
        // character gap was read as a word gap for lines.
        std::vector<double> sorted(m_spaces.begin(), m_spaces.end());
        std::sort(sorted.begin(), sorted.end());
        const double element = sorted[sorted.size() / 4];
        const double twoUnits = dash - dot;
        gaps
            = {std::log(element), std::log(element + twoUnits), std::log(element + 3.0 * twoUnits)};
    }
    sortIntoKinds(m_spaces, gaps);
    m_dot = dot;
    m_dash = dash;
    m_elementGap = std::exp(gaps[0]);
    m_charGap = std::max(std::exp(gaps[1]), apart * m_elementGap);
    m_wordGap = std::clamp(std::exp(gaps[2]), apart * m_charGap, widestWordGap * m_charGap);
    m_ready = true;
}

int ElementTimer::spaceSlots(double lengthS) const
{
    if (lengthS < between(m_elementGap, m_charGap))
        return 1;
    if (lengthS < between(m_charGap, m_wordGap))
        return characterGapSlots;
    if (lengthS < longerThanWords * m_wordGap)
        return wordGapSlots;
    return std::max(wordGapSlots, static_cast<int>(std::lround(lengthS / unitS())));
}

double ElementTimer::fit() const
{
    if (m_near.empty())
        return 0.0;
    return static_cast<double>(std::count(m_near.begin(), m_near.end(), true))
           / static_cast<double>(m_near.size());
}

void ElementTimer::judge(double lengthS, std::initializer_list<double> kinds)
{
    double nearest = 1e300;
    for (double k : kinds)
        nearest = std::min(nearest, std::abs(std::log(lengthS / k)));
    m_near.push_back(nearest < nearKind);
    if (m_near.size() > keptFits)
        m_near.pop_front();
    const double f = fit();
    m_clean = m_clean ? f >= unclearFit : f >= cleanFit;
}

void ElementTimer::give(const KeyingRun &run, std::vector<SlotRatio> &out)
{
    // A mark waits for the gap after it: a gap far shorter than any between
    // elements is a drop in the mark (a fade, a noise dip in a long key-down),
    // and the mark goes on after it.
    if (run.keyed) {
        if (m_pendingMark && m_pendingGap) {
            m_pendingMark->endS = run.endS;
            m_pendingGap.reset();
            return;
        }
        flush(out);
        m_pendingMark = run;
        return;
    }
    if (m_pendingMark && !m_pendingGap && run.lengthS() < dropShare * m_elementGap) {
        m_pendingGap = run;
        return;
    }
    flush(out);
    emit(run, out);
}

void ElementTimer::flush(std::vector<SlotRatio> &out)
{
    if (m_pendingMark)
        emit(*m_pendingMark, out);
    if (m_pendingGap)
        emit(*m_pendingGap, out);
    m_pendingMark.reset();
    m_pendingGap.reset();
}

void ElementTimer::emit(const KeyingRun &run, std::vector<SlotRatio> &out)
{
    if (run.keyed && !carrier(run))
        judge(run.lengthS(), {m_dot, m_dash});
    else if (!run.keyed && run.lengthS() < longerThanWords * m_wordGap)
        judge(run.lengthS(), {m_elementGap, m_charGap, m_wordGap});
    if (run.keyed && !carrier(run)) {
        const bool dash = run.lengthS() >= between(m_dot, m_dash);
        slots(dash ? dashSlots : 1, true, run.startS, run.endS, out);
        return;
    }
    // A gap, or a carrier taken as silence.
    const int given = run.startS == m_openStartS ? m_given : 0;
    const double fromS = given > 0 ? m_givenEndS : run.startS; // after the slots given
    m_openStartS = -1.0;
    m_given = 0;
    const int count = run.keyed
                          ? std::max(1, static_cast<int>(std::lround(run.lengthS() / unitS())))
                          : spaceSlots(run.lengthS());
    if (count > given)
        slots(count - given, false, fromS, run.endS, out);
}

void ElementTimer::slots(int count, bool keyed, double fromS, double toS,
                         std::vector<SlotRatio> &out) const
{
    for (int i = 1; i <= count; ++i)
        out.push_back({keyed ? clear : -clear, unitS(), fromS + (toS - fromS) * i / count});
}

} // namespace vostrel::cw
