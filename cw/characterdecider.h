#pragma once

#include "linegrammar.h"
#include "slotllr.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel::cw {

// Last stage: decides whole characters, not single elements. Over the slots'
// log-likelihood ratios it finds the likeliest sequence of characters and gaps
// (dynamic programming over the slot grid): each character is matched as its
// whole on/off pattern, gaps are three slots or more, a word gap five or more,
// a pause of 1.5 s or more ends the line. Patterns of up to six elements that
// are no character give '*'. A machine keys gaps of three and seven slots, so
// other lengths are less likely; a new line costs too, so a blip of noise in
// a pause between frames does not become a line of its own.
//
// The line grammar it is given is a prior: a line may follow the grammar
// (each place one of its characters, as many characters as places, neither
// more nor fewer) or be free text. The likelihoods of a strong signal overrule
// the prior, so text that does not follow it comes out as it was heard; in the
// noise the prior picks the characters a place can hold.
//
// A machine keys its word gaps at the same places of every frame, in lines
// spaced into words or not: after each place, how often a word gap follows
// is learnt from the lines decided, apart for lines that have had a word gap
// and lines that have not.
//
// A character goes out as soon as the character gap after it has been heard,
// if every slot of both is plainly keyed or plainly not. One in doubt waits
// for what follows: 600 slots within a line, since a long character still
// under way may take it in and the frame's length places weak characters and
// gaps; eight for the character that completes a line of the grammar, and
// none once a pause has ended the line. The line position is part of the
// state, so a line's characters are decided one by one, never held for the
// whole line.
//
// The sink gets each character as it goes out, with the blank or line end
// before it, and the time its last element ended; a line ended by a pause
// gets its '\n' with the time of the line's last character.
class CharacterDecider
{
public:
    using TextSink = std::function<void(std::string_view text, double endS)>;

    // std::invalid_argument for a grammar of more than maxGrammarPlaces places.
    // dipInDash: how often a dash fades for a moment (spin fading, an AGC
    // pumping), so its middle slot looks like a gap; where the slot shows
    // what is left of the tone (SlotLlr::faded) or the grammar wants a dash,
    // that may outweigh the split. It is where the rate starts: the rate is
    // then learnt from the dashes decided plainly, and where dips are more
    // frequent than that, a longer dip that took a piece of an end slot too
    // (SlotLlr::faint) is likely as well. 0 for slots that carry no level,
    // only a decision.
    CharacterDecider(TextSink sink, const LineGrammar &grammar, double dipInDash = 0.0);

    static constexpr int maxGrammarPlaces = 120;

    // One slot: its log-likelihood ratio of keyed over not keyed, the dot
    // length it was cut with (for the 1.5 s line pause), and where it ends
    // in the audio (seconds, for the sink).
    void push(double llr, double dotS, double endS) { push(SlotLlr{llr}, dotS, endS); }
    void push(const SlotLlr &llr, double dotS, double endS);
    // End of input: everything still open goes out, the line ends.
    void flush();

private:
    struct Pattern
    {
        std::string text;
        std::vector<std::pair<int, int>> runs; // keyed runs: first slot, length
        int length = 0;
        std::vector<double> prior; // log prior for each line position after it
        double freePrior = 0.0;
    };
    struct Back
    {
        std::int16_t pattern = -1;
        std::int8_t fromLineStart = 0;
        std::int16_t sourcePos = 0;
    };
    struct Item
    {
        std::int64_t end = 0;
        int pattern = 0;
        char before = 0; // '\n', ' ' or 0
        int pos = 0;     // line position after it
        int gapFrom = 0; // the line position before the gap before it
    };

    void buildPatterns(const LineGrammar &grammar);
    std::size_t at(std::int64_t slot, int pos) const;
    double keyed(std::int64_t from, int length) const;
    void step();
    // The line positions in a gap at slot from worth extending by a
    // character, with their scores.
    const std::vector<std::pair<int, double>> &live(std::int64_t from);
    void pin(std::int64_t end, int pos, bool lineEnded);
    void emit(bool all);
    bool clear(const Item &item, std::int64_t k) const;
    double dash(std::int64_t middle) const;
    // Whether a character may have ended at pos within a pause before k.
    bool endedLately(int pos, std::int64_t k) const;
    // The grammar's place of a line position; the position of a place in a
    // line spaced into words.
    int place(int pos) const { return pos > m_freePos ? pos - m_freePos : pos; }
    int spacedTwin(int pos) const { return pos + m_freePos; }
    void learnDips(const Item &item);
    void learnGaps(const Item &item);

    TextSink m_sink;
    double m_dipPrior = 0.0;      // dipInDash
    double m_keyedLog = 0.0;      // log(1 - the rates of dips)
    double m_dipLog = 0.0;        // log(the rate of dips)
    double m_longDipLog = -1e300; // log(the rate of longer dips, each side)
    double m_dashesSeen = 0.0;    // decided plainly, fading from memory
    double m_dipsSeen = 0.0;
    // Line positions: 1..m_places follow the grammar, in a line without a
    // word gap yet; m_freePos is free text; m_freePos + 1.. the grammar's
    // places again, in a line spaced into words; 0 a character past the
    // grammar's last place.
    int m_places = 0;
    int m_freePos = 1;
    int m_positions = 2;
    std::vector<Pattern> m_patterns;
    int m_maxLength = 0;
    std::int64_t m_slots = 0;        // boundaries 0..m_slots computed
    int m_pause = 28;                // slots of a line pause
    std::vector<double> m_prefix;    // ring: sum of ratios before each boundary
    std::vector<double> m_boundaryS; // ring: where each boundary is in the audio
    std::vector<double> m_faded;     // ring: a slot's SlotLlr::faded
    std::vector<double> m_faint;     // ring: a slot's SlotLlr::faint
    std::vector<double> m_dash;      // ring: a dash's ratio, by its middle slot
    std::vector<double> m_end;       // ring x positions: a character ends here
    std::vector<Back> m_endBack;
    std::vector<double> m_charGapLog; // by line position: a character gap after it (log prior)
    std::vector<double> m_wordGapLog;
    std::vector<double> m_gapsSeen; // decided, fading from memory
    std::vector<double> m_wordGapsSeen;
    std::vector<double> m_gap; // ring x positions: in a gap within the line
    std::vector<std::int16_t> m_gapLength;
    std::vector<std::int16_t> m_gapFrom;       // the position of the character before the gap
    std::vector<std::int64_t> m_lastEnd;       // by position: the last slot a character ended there
    std::vector<double> m_lineStart;           // ring: at a line start
    std::vector<std::int64_t> m_lineStartFrom; // the character ending the previous line
    std::vector<std::int16_t> m_lineStartPos;
    std::int64_t m_emittedEnd = 0;
    std::int64_t m_pinnedTo = 0; // the slot the last pin dropped paths up to
    double m_emittedEndS = 0.0;  // where it is in the audio
    bool m_lineOpen = false;
    std::vector<Item> m_items;                               // scratch
    std::vector<std::vector<std::pair<int, double>>> m_live; // ring of live(), by slot
    std::vector<std::int64_t> m_liveFrom;                    // the slot each was made for
};

} // namespace vostrel::cw
