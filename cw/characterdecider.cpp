#include "characterdecider.h"

#include "logsumexp.h"
#include "morsetable.h"
#include "pauses.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace vostrel::cw {

namespace {

constexpr std::int64_t ring = 1024;
constexpr double never = -1e300;
constexpr int maxUnknownElements = 6;
constexpr int dashSlots = 3; // a dash is three dots long, each element followed by one dot off
constexpr int wordGapSlots = 5;
constexpr int characterGapSlots = 3;
constexpr int machineWordGapSlots = 7;
constexpr int lagSlots = 8; // a frame's last character in doubt waits this long after its end
// Within a line a character in doubt waits longer: a long character still
// under way may take it in (N and G against 9), and a frame's length decides
// between a weak character and a gap (an E in a word gap, a lost E): the
// frame's end puts every character in its place. A frame's last character
// does not wait for that, nor does a line that a pause has ended. Held within
// the slots kept, less the longest character.
constexpr int inLineLagSlots = 600;
static_assert(inLineLagSlots + 4 * maxUnknownElements < ring);
constexpr int batchSlots = 100;    // then these go out with it
constexpr double clearRatio = 8.0; // a slot's log-likelihood ratio that leaves no doubt
// A line position whose best path is this far (log) behind the best of any
// position at that slot is not extended: no prior of the grammar makes up
// for it, and the likelihoods after it are shared.
constexpr double beam = 80.0;
// The line pause in slots, whatever the dot length: long enough that no gap
// within a line (seven slots) ends it, short enough for the slots kept.
constexpr int minPauseSlots = 8;
constexpr int maxPauseSlots = ring / 4;
// A line is rare beside the slots of silence around it (log prior): a blip of
// noise in a pause must outweigh this before it becomes a line of its own.
// Half of it goes to each way a line may go, the grammar or free text.
constexpr double lineStartPrior = -6.0;
const double eitherWay = std::log(0.5);
// A line that took the grammar's places ends after its last: one ending
// short of it has lost a character, or follows no grammar.
constexpr double shortFrame = -4.0;
// The beacon is keyed by a machine: its gaps are three slots between
// characters and seven between words; other lengths are less likely. Word
// gaps are fewer than character gaps, so a weak E or T between two characters
// is not taken for one. Log priors:
constexpr double wordGap = -0.7;
constexpr double oddGap = -4.0;
// A machine keys its word gaps at the same places of every frame: how often
// a place is followed by one is learnt from the lines decided. Where nothing
// is learnt yet, a word gap is as likely as wordGap says, against a
// character gap.
const double wordGapShare = 1.0 / (1.0 + std::exp(-wordGap));
constexpr double gapPriorLines = 0.5; // the starting share counts as this many lines
constexpr double gapMemory = 0.97;    // per line: about 30 frames
constexpr double minGapShare = 0.005; // a place that changes its gap is still heard
// Free text: how often a kind of character is keyed, relative to the letters
// and digits.
constexpr double alnumWeight = 1.0;
constexpr double punctuationWeight = 0.1;
constexpr double prosignWeight = 0.05;
constexpr double unknownWeight = 0.02; // a pattern that is no character
// A place of the grammar: the characters it holds share 99 % (a beacon keys
// nothing else there), everything else the rest in the proportions of free
// text. A character past the last place is rare: the line is complete.
constexpr double inSet = 0.99;
constexpr double overlong = 0.002;
// How often dashes dip is learnt from the dashes decided plainly: the given
// rate counts as this many dashes, the dashes seen fade from memory over a
// few frames, and the rate stays under this.
constexpr double dipPriorDashes = 40.0;
constexpr double dipMemory = 0.995;
constexpr double maxDipInDash = 0.4;
constexpr double plainlyFaded = 2.0; // a slot's SlotLlr::faded: what a dip leaves

} // namespace

CharacterDecider::CharacterDecider(TextSink sink, const LineGrammar &grammar, double dipInDash)
    : m_sink(std::move(sink))
    , m_dipPrior(std::clamp(dipInDash, 0.0, maxDipInDash))
    , m_keyedLog(std::log1p(-m_dipPrior))
    , m_dipLog(dipInDash > 0 ? std::log(m_dipPrior) : never)
    , m_places(static_cast<int>(grammar.size()))
    , m_freePos(m_places + 1)
    , m_positions(m_places > 0 ? 2 * m_places + 2 : 2)
{
    // Line positions, two for each place, are kept in sixteen bits, each a
    // column of the state rings.
    if (m_places > maxGrammarPlaces)
        throw std::invalid_argument("a line grammar has at most " + std::to_string(maxGrammarPlaces)
                                    + " places");
    buildPatterns(grammar);
    const auto states = static_cast<std::size_t>(ring * m_positions);
    m_prefix.assign(ring, 0.0);
    m_boundaryS.assign(ring, 0.0);
    m_faded.assign(ring, 0.0);
    m_faint.assign(ring, 0.0);
    m_dash.assign(ring, 0.0);
    m_live.resize(static_cast<std::size_t>(m_maxLength) + 1);
    m_liveFrom.assign(static_cast<std::size_t>(m_maxLength) + 1, -1);
    m_end.assign(states, never);
    m_endBack.assign(states, Back{});
    m_gap.assign(states, never);
    m_gapLength.assign(states, 0);
    m_gapFrom.assign(states, 0);
    m_lastEnd.assign(static_cast<std::size_t>(m_positions), -ring);
    m_lineStart.assign(ring, never);
    m_lineStartFrom.assign(ring, -1);
    m_lineStartPos.assign(ring, 0);
    m_lineStart[0] = 0.0;
    m_charGapLog.assign(static_cast<std::size_t>(m_positions), 0.0);
    m_wordGapLog.assign(static_cast<std::size_t>(m_positions), wordGap);
    m_gapsSeen.assign(static_cast<std::size_t>(m_positions), 0.0);
    m_wordGapsSeen.assign(static_cast<std::size_t>(m_positions), 0.0);
}

void CharacterDecider::buildPatterns(const LineGrammar &grammar)
{
    auto addPattern = [this](std::string text, std::string_view elements, double weight) {
        Pattern p;
        p.text = std::move(text);
        int slot = 0;
        for (char e : elements) {
            const int len = e == '-' ? dashSlots : 1;
            p.runs.emplace_back(slot, len);
            slot += len + 1;
        }
        p.length = slot - 1;
        p.freePrior = weight;
        m_maxLength = std::max(m_maxLength, p.length);
        m_patterns.push_back(std::move(p));
    };
    for (const MorseSymbol &s : morseTable()) {
        const char c = s.text[0];
        const bool alnum = s.text.size() == 1 && std::isalnum(static_cast<unsigned char>(c));
        addPattern(std::string(s.text), s.elements,
                   alnum                ? alnumWeight
                   : s.text.size() == 1 ? punctuationWeight
                                        : prosignWeight);
    }
    // Every other pattern of up to six elements: a character we do not know.
    for (int n = 1; n <= maxUnknownElements; ++n) {
        for (int bits = 0; bits < (1 << n); ++bits) {
            std::string elements;
            for (int i = n - 1; i >= 0; --i)
                elements += (bits >> i) & 1 ? '-' : '.';
            const bool known
                = std::any_of(morseTable().begin(), morseTable().end(),
                              [&](const MorseSymbol &s) { return s.elements == elements; });
            if (!known)
                addPattern("*", elements, unknownWeight);
        }
    }
    double total = 0.0;
    for (const Pattern &p : m_patterns)
        total += p.freePrior;
    for (Pattern &p : m_patterns)
        p.freePrior = std::log(p.freePrior / total);

    for (Pattern &p : m_patterns) {
        p.prior.assign(static_cast<std::size_t>(m_positions), never);
        const char c = p.text.size() == 1 ? p.text[0] : '\0';
        for (int pos = 1; pos <= m_places; ++pos) {
            const std::string &set = grammar[static_cast<std::size_t>(pos - 1)];
            const bool member = c != '\0' && c != '*' && set.find(c) != std::string::npos;
            p.prior[static_cast<std::size_t>(pos)]
                = set.empty() ? p.freePrior
                  : member    ? std::log(inSet / static_cast<double>(set.size()))
                              : std::log(1.0 - inSet) + p.freePrior;
        }
        for (int pos = 1; pos <= m_places; ++pos)
            p.prior[static_cast<std::size_t>(spacedTwin(pos))]
                = p.prior[static_cast<std::size_t>(pos)];
        p.prior[static_cast<std::size_t>(m_freePos)] = p.freePrior;
        p.prior[0] = std::log(overlong) + p.freePrior; // past the last place: free text after all
    }
}

std::size_t CharacterDecider::at(std::int64_t slot, int pos) const
{
    return static_cast<std::size_t>((slot % ring) * m_positions + pos);
}

double CharacterDecider::dash(std::int64_t middle) const
{
    const double plain = keyed(middle - 1, dashSlots);
    if (m_dipLog <= never)
        return plain;
    auto slot = [](std::int64_t m) { return static_cast<std::size_t>(m % ring); };
    const double ends = plain - keyed(middle, 1);
    const double faded = m_faded[slot(middle)];
    // Keyed throughout; faded for a moment in its middle; or, once dips
    // are known to be frequent, for longer, taking a piece of one end too.
    const double ways[] = {plain + m_keyedLog, ends + faded + m_dipLog,
                           ends + faded + m_faint[slot(middle - 1)] + m_longDipLog,
                           ends + faded + m_faint[slot(middle + 1)] + m_longDipLog};
    return logSumExp(ways);
}

bool CharacterDecider::endedLately(int pos, std::int64_t k) const
{
    return m_lastEnd[static_cast<std::size_t>(pos)] > k - m_pause;
}

double CharacterDecider::keyed(std::int64_t from, int length) const
{
    return m_prefix[static_cast<std::size_t>((from + length) % ring)]
           - m_prefix[static_cast<std::size_t>(from % ring)];
}

void CharacterDecider::push(const SlotLlr &llr, double dotS, double endS)
{
    m_pause = std::clamp(static_cast<int>(std::ceil(linePauseS / dotS)), minPauseSlots,
                         static_cast<int>(maxPauseSlots));
    const double before = m_prefix[static_cast<std::size_t>(m_slots % ring)];
    ++m_slots;
    m_prefix[static_cast<std::size_t>(m_slots % ring)] = before + llr.keyed;
    m_boundaryS[static_cast<std::size_t>(m_slots % ring)] = endS;
    m_faded[static_cast<std::size_t>((m_slots - 1) % ring)] = llr.faded;
    m_faint[static_cast<std::size_t>((m_slots - 1) % ring)] = llr.faint;
    if (m_slots >= dashSlots) // a dash's middle one slot in, its last slot just given
        m_dash[static_cast<std::size_t>((m_slots - 2) % ring)] = dash(m_slots - 2);
    step();
    emit(false);
}

void CharacterDecider::pin(std::int64_t end, int pos, bool lineEnded)
{
    std::fill(m_liveFrom.begin(), m_liveFrom.end(), -1);
    // What went out stays: every path that does not pass through it is
    // dropped, and the slots after it are decided again.
    const std::int64_t oldest = std::max<std::int64_t>(0, m_slots - ring + 1);
    const std::int64_t upTo = lineEnded ? m_slots : end;
    // Slots before the last pin's were dropped then and not stepped since.
    const std::int64_t from = std::max(oldest, std::min(m_pinnedTo, upTo));
    m_pinnedTo = upTo;
    for (std::int64_t m = from; m <= upTo; ++m) {
        for (int p = 0; p < m_positions; ++p) {
            if (!lineEnded && m == end && p == pos)
                continue;
            m_end[at(m, p)] = never;
            m_gap[at(m, p)] = never;
        }
        if (!lineEnded || m < upTo)
            m_lineStart[static_cast<std::size_t>(m % ring)] = never;
    }
    if (lineEnded) {
        m_lineStartFrom[static_cast<std::size_t>(m_slots % ring)] = -1;
        return;
    }
    const std::int64_t now = m_slots;
    for (m_slots = end + 1; m_slots <= now; ++m_slots)
        step();
    m_slots = now;
}

const std::vector<std::pair<int, double>> &CharacterDecider::live(std::int64_t from)
{
    // Kept for the last slots a character may start at.
    const auto slot = static_cast<std::size_t>(from % static_cast<std::int64_t>(m_live.size()));
    auto &list = m_live[slot];
    if (m_liveFrom[slot] == from)
        return list;
    m_liveFrom[slot] = from;
    list.clear();
    double best = never;
    for (int pos = 1; pos < m_positions; ++pos)
        best = std::max(best, m_gap[at(from, pos)]);
    for (int pos = 1; pos < m_positions; ++pos) {
        const double g = m_gap[at(from, pos)];
        if (g > never && g >= best - beam)
            list.emplace_back(pos, g);
    }
    return list;
}

void CharacterDecider::step()
{
    const std::int64_t k = m_slots;
    const double newLine = eitherWay + lineStartPrior;
    // Characters ending at k.
    for (int pos = 0; pos < m_positions; ++pos) {
        m_end[at(k, pos)] = never;
        m_endBack[at(k, pos)] = Back{};
    }
    for (std::size_t ci = 0; ci < m_patterns.size(); ++ci) {
        const Pattern &p = m_patterns[ci];
        const std::int64_t from = k - p.length;
        if (from < 0 || from < k - ring + 1)
            continue;
        double score = 0.0;
        for (const auto &[offset, len] : p.runs)
            score += len == dashSlots ? m_dash[static_cast<std::size_t>((from + offset + 1) % ring)]
                                      : keyed(from + offset, len);
        auto offer = [&](int pos, double value, bool fromLineStart, int sourcePos) {
            double &e = m_end[at(k, pos)];
            if (value > e) {
                e = value;
                m_lastEnd[static_cast<std::size_t>(pos)] = k;
                m_endBack[at(k, pos)]
                    = Back{static_cast<std::int16_t>(ci), static_cast<std::int8_t>(fromLineStart),
                           static_cast<std::int16_t>(sourcePos)};
            }
        };
        const double start = m_lineStart[static_cast<std::size_t>(from % ring)];
        if (start > never) {
            if (m_places > 0)
                offer(1, start + newLine + p.prior[1] + score, true, 0);
            offer(m_freePos, start + newLine + p.freePrior + score, true, 0);
        }
        for (const auto &[pos, g] : live(from)) {
            const bool last = place(pos) == m_places;
            const int next = pos == m_freePos || last ? m_freePos : pos + 1;
            const double prior = last ? p.prior[0] : p.prior[static_cast<std::size_t>(next)];
            offer(next, g + prior + score, false, pos);
        }
    }
    // In a gap within the line: three slots or more after a character, less
    // than a pause. A line's first word gap takes it to the places of a line
    // spaced into words.
    for (int pos = 1; pos < m_positions; ++pos) {
        if (!endedLately(pos, k) && (pos <= m_freePos || !endedLately(pos - m_freePos, k))) {
            m_gap[at(k, pos)] = never;
            continue;
        }
        double best = never;
        int length = 0;
        int from = pos;
        // Character gaps (shorter than a word gap) or word gaps after the
        // character at source; a machine's lengths, or odd ones.
        auto consider = [&](int source, bool words) {
            const auto s = static_cast<std::size_t>(source);
            const double prior = words ? m_wordGapLog[s] : m_charGapLog[s];
            const int machine = words ? machineWordGapSlots : characterGapSlots;
            const int until = words ? m_pause : std::min(m_pause, wordGapSlots);
            for (int j = words ? wordGapSlots : characterGapSlots; j < until && j <= k; ++j) {
                const double e = m_end[at(k - j, source)] + (j == machine ? prior : prior + oddGap);
                if (e > best) {
                    best = e;
                    length = j;
                    from = source;
                }
            }
        };
        const bool unspaced = pos <= m_places;
        consider(pos, false);
        if (!unspaced)
            consider(pos, true);
        if (pos > m_freePos)
            consider(pos - m_freePos, true);
        m_gap[at(k, pos)] = best;
        m_gapLength[at(k, pos)] = static_cast<std::int16_t>(length);
        m_gapFrom[at(k, pos)] = static_cast<std::int16_t>(from);
    }
    // At a line start: a pause after the line's last character, or still in one.
    const auto slot = static_cast<std::size_t>(k % ring);
    m_lineStart[slot] = k > 0 ? m_lineStart[static_cast<std::size_t>((k - 1) % ring)] : 0.0;
    m_lineStartFrom[slot] = k > 0 ? m_lineStartFrom[static_cast<std::size_t>((k - 1) % ring)] : -1;
    m_lineStartPos[slot] = k > 0 ? m_lineStartPos[static_cast<std::size_t>((k - 1) % ring)] : 0;
    if (k >= m_pause) {
        for (int pos = 1; pos < m_positions; ++pos) {
            const double e
                = m_end[at(k - m_pause, pos)] + (place(pos) < m_places ? shortFrame : 0.0);
            if (e > m_lineStart[slot]) {
                m_lineStart[slot] = e;
                m_lineStartFrom[slot] = k - m_pause;
                m_lineStartPos[slot] = static_cast<std::int16_t>(pos);
            }
        }
    }
}

void CharacterDecider::emit(bool all)
{
    const std::int64_t k = m_slots;
    // The best state now.
    enum class Kind { LineStart, Gap, End };
    Kind kind = Kind::LineStart;
    double best = m_lineStart[static_cast<std::size_t>(k % ring)];
    int pos = 0;
    // A character may have ended a slot or two ago, its gap still to come: the
    // best state is taken over every gap length, so paths that must still
    // complete a gap do not lose to odd alternatives meanwhile.
    int gapLength = 0;
    for (int p = 1; p < m_positions; ++p) {
        if (!endedLately(p, k))
            continue;
        for (int j = 0; j < m_pause && j <= k; ++j) {
            const double e = m_end[at(k - j, p)];
            if (e > best) {
                best = e;
                kind = j == 0 ? Kind::End : Kind::Gap;
                pos = p;
                gapLength = j;
            }
        }
    }
    const bool endsInPause = kind == Kind::LineStart;
    // Trace back to what has gone out already.
    m_items.clear();
    std::int64_t slot = k;
    while (true) {
        if (kind == Kind::LineStart) {
            const auto s = static_cast<std::size_t>(slot % ring);
            const std::int64_t from = m_lineStartFrom[s];
            if (from < 0 || from <= m_emittedEnd || from <= k - ring + m_maxLength)
                break;
            pos = m_lineStartPos[s];
            slot = from;
            kind = Kind::End;
            continue;
        }
        if (kind == Kind::Gap) {
            if (gapLength > 0) {
                slot -= std::exchange(gapLength, 0);
            } else {
                const std::size_t g = at(slot, pos);
                slot -= m_gapLength[g];
                pos = m_gapFrom[g];
                if (!m_items.empty())
                    m_items.back().gapFrom = pos;
            }
            kind = Kind::End;
            continue;
        }
        if (slot <= m_emittedEnd || slot <= k - ring + m_maxLength)
            break;
        const Back b = m_endBack[at(slot, pos)];
        if (b.pattern < 0)
            break;
        const Pattern &p = m_patterns[static_cast<std::size_t>(b.pattern)];
        Item item{slot, b.pattern, 0, pos};
        slot -= p.length;
        if (b.fromLineStart) {
            item.before = '\n';
            kind = Kind::LineStart;
        } else {
            pos = b.sourcePos;
            item.before = m_gapLength[at(slot, pos)] >= wordGapSlots ? ' ' : 0;
            kind = Kind::Gap;
        }
        m_items.push_back(item);
    }
    // A frame's last character completes it: it and everything before it go
    // out after the short wait, so a frame reaches the listener soon after
    // its end.
    std::size_t doneCount = 0; // oldest first
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const Item &item = m_items[m_items.size() - 1 - i];
        if (place(item.pos) == m_places && (item.end <= k - lagSlots || clear(item, k)))
            doneCount = i + 1;
    }
    // Characters that have waited their time go out with those close behind
    // them: each time characters go out the slots after them are decided
    // again, so fewer, larger steps cost less.
    const std::int64_t waited
        = k - inLineLagSlots
          + (!m_items.empty() && m_items.back().end <= k - inLineLagSlots ? batchSlots : 0);
    std::string out;
    int pinPos = -1;
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        const bool done
            = endsInPause || static_cast<std::size_t>(it - m_items.rbegin()) < doneCount;
        if (!all && !done && !clear(*it, k) && it->end > waited)
            break;
        out.clear();
        if (it->before != 0 && m_lineOpen)
            out += it->before;
        out += m_patterns[static_cast<std::size_t>(it->pattern)].text;
        m_lineOpen = true;
        m_emittedEnd = it->end;
        m_emittedEndS = m_boundaryS[static_cast<std::size_t>(it->end % ring)];
        pinPos = it->pos;
        learnDips(*it);
        learnGaps(*it);
        m_sink(out, m_emittedEndS);
    }
    if (pinPos >= 0 && !all)
        pin(m_emittedEnd, pinPos, false);
    if (m_lineOpen && (all || (endsInPause && m_items.empty()))) {
        m_lineOpen = false;
        if (!all)
            pin(k, 0, true);
        m_sink("\n", m_emittedEndS);
    }
}

void CharacterDecider::learnDips(const Item &item)
{
    if (m_dipLog <= never)
        return;
    // The dashes decided where each slot leaves no doubt: how many dipped.
    const Pattern &p = m_patterns[static_cast<std::size_t>(item.pattern)];
    const std::int64_t from = item.end - p.length;
    if (from < 0 || from <= m_slots - ring)
        return;
    for (const auto &[offset, len] : p.runs) {
        if (len != dashSlots || keyed(from + offset, 1) < clearRatio
            || keyed(from + offset + 2, 1) < clearRatio)
            continue;
        // A middle plainly not keyed, or under even odds with what a dip
        // leaves in it, dipped; one plainly keyed did not.
        const double middle = keyed(from + offset + 1, 1);
        const bool dipped
            = middle < -clearRatio
              || (middle < 0.0
                  && m_faded[static_cast<std::size_t>((from + offset + 1) % ring)] >= plainlyFaded);
        if (!dipped && middle < clearRatio)
            continue;
        m_dashesSeen = dipMemory * m_dashesSeen + 1.0;
        m_dipsSeen = dipMemory * m_dipsSeen + (dipped ? 1.0 : 0.0);
    }
    const double rate
        = std::clamp((m_dipsSeen + m_dipPrior * dipPriorDashes) / (m_dashesSeen + dipPriorDashes),
                     m_dipPrior, maxDipInDash);
    const double longer = (rate - m_dipPrior) / 2;
    m_keyedLog = std::log1p(-rate - 2 * longer);
    m_dipLog = std::log(rate);
    m_longDipLog = longer > 0.0 ? std::log(longer) : never;
}

void CharacterDecider::learnGaps(const Item &item)
{
    if (item.before == '\n' || item.gapFrom < 1 || item.gapFrom == m_freePos)
        return;
    // The gap followed the character at gapFrom: a place of a line spaced
    // into words so far, or of one not.
    const auto from = static_cast<std::size_t>(item.gapFrom);
    m_gapsSeen[from] = gapMemory * m_gapsSeen[from] + 1.0;
    m_wordGapsSeen[from] = gapMemory * m_wordGapsSeen[from] + (item.before == ' ' ? 1.0 : 0.0);
    const double rate = std::clamp((m_wordGapsSeen[from] + wordGapShare * gapPriorLines)
                                       / (m_gapsSeen[from] + gapPriorLines),
                                   minGapShare, 1.0 - minGapShare);
    m_charGapLog[from] = std::log((1.0 - rate) / (1.0 - wordGapShare));
    m_wordGapLog[from] = wordGap + std::log(rate / wordGapShare);
}

bool CharacterDecider::clear(const Item &item, std::int64_t k) const
{
    // A strong signal leaves no doubt about a character and the gap after it:
    // each of its slots plainly keyed or plainly not, then a character gap
    // plainly not keyed.
    const Pattern &p = m_patterns[static_cast<std::size_t>(item.pattern)];
    if (item.end + characterGapSlots > k)
        return false;
    for (std::int64_t m = std::max<std::int64_t>(0, item.end - p.length); m < item.end; ++m) {
        if (std::abs(keyed(m, 1)) < clearRatio)
            return false;
    }
    for (std::int64_t m = item.end; m < item.end + characterGapSlots; ++m) {
        if (keyed(m, 1) > -clearRatio)
            return false;
    }
    return true;
}

void CharacterDecider::flush()
{
    emit(true);
}

} // namespace vostrel::cw
