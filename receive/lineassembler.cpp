#include "lineassembler.h"

#include "channels.h"

namespace vostrel {

namespace {

// A line without the frame marker ends at its last blank once it holds this
// many characters: noise decoded without pauses (fldigi with its squelch open)
// must not grow one endless line. Far longer than a frame.
constexpr int kMaxLooseCharacters = 200;

// Blanks count no characters, so a stream of nothing but blanks would hold a
// line open for ever: a longer run than any listener writes keeps its start.
constexpr int kMaxBlankRun = 256;

// Longest prosign fldigi writes between '<' and '>' (e.g. <BT>, <SOS>); a '<'
// left open longer is no prosign and no longer holds a frame back.
constexpr int kMaxProsignLength = 6;

// A decoder's text: a garble or a tuning call keyed before a frame with no
// pause between reads as a few characters on the frame's line. No message
// is that short.
constexpr int kMaxPreambleCharacters = 6;

constexpr char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Bytes of the UTF-8 character a lead byte starts (1 for anything unexpected).
int sequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    if (lead >= 0xE0)
        return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// The Unicode line and paragraph separators and NEL end a line like '\n'; the
// separator itself is no part of the line.
bool endsWithLineSeparator(std::string &line)
{
    for (const std::string_view separator : {"\xE2\x80\xA8", "\xE2\x80\xA9", "\xC2\x85"}) {
        if (line.ends_with(separator)) {
            line.resize(line.size() - separator.size());
            return true;
        }
    }
    return false;
}

std::string_view trimmed(std::string_view line)
{
    const size_t last = line.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view{} : line.substr(0, last + 1);
}

} // namespace

bool LineAssembler::pauseBefore(double now) const
{
    return m_pauses == Pauses::Timed && !m_line.empty() && now - m_lastText >= kPauseSeconds;
}

namespace {

std::vector<std::string> textsOf(std::vector<TimedLine> &lines)
{
    std::vector<std::string> texts;
    texts.reserve(lines.size());
    for (TimedLine &line : lines)
        texts.push_back(std::move(line.text));
    return texts;
}

} // namespace

std::vector<std::string> LineAssembler::feed(std::string_view text, double now)
{
    std::vector<TimedLine> lines;
    feed(text, now, lines);
    return textsOf(lines);
}

void LineAssembler::feed(std::string_view text, double now, std::vector<TimedLine> &lines)
{
    if (text.empty())
        return;
    if (pauseBefore(now))
        endLine(lines); // the pause came before this text
    m_lastText = now;
    m_now = now;
    for (const char c : text)
        add(c, lines);
}

std::vector<std::string> LineAssembler::poll(double now)
{
    std::vector<TimedLine> lines;
    if (pauseBefore(now))
        endLine(lines);
    return textsOf(lines);
}

std::vector<std::string> LineAssembler::flush()
{
    std::vector<TimedLine> lines;
    flush(lines);
    return textsOf(lines);
}

void LineAssembler::flush(std::vector<TimedLine> &lines)
{
    endLine(lines);
}

void LineAssembler::add(char c, std::vector<TimedLine> &lines)
{
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
        endLine(lines);
        return;
    }
    if (c == '\t')
        c = ' ';
    else if (byte < 0x20 || byte == 0x7F)
        return; // CR and other control characters carry nothing a listener writes down
    if (c == ' ') {
        m_continuations = 0;
        if (!m_line.empty() && m_line.back() != ' ')
            m_wordEndAt = m_lastCharAt;
        if (!m_line.empty() && m_blankRun < kMaxBlankRun) {
            m_line.push_back(c); // leading blanks of a line are dropped
            ++m_blankRun;
        }
        return;
    }
    if ((byte & 0xC0) == 0x80 && m_continuations > 0) {
        m_line.push_back(c);
        if (--m_continuations == 0 && endsWithLineSeparator(m_line))
            endLine(lines);
    } else {
        // A line still waiting for the rest of a broken last character ends
        // before the next character starts.
        if (m_framed && m_characters >= kFrameLength && !holdsProsign())
            endLine(lines);
        else if (!m_framed && m_characters >= kMaxLooseCharacters)
            cutLooseLine(lines);
        m_continuations = byte >= 0xC0 ? sequenceLength(byte) - 1 : 0;
        m_tail.push_back(byte < 0x80 ? upper(c) : '\x80');
        m_tailStart.push_back(m_line.size());
        m_tailAt.push_back(m_now);
        if (m_tail.size() > kFrameMarker.size()) {
            m_tail.erase(0, 1);
            m_tailStart.erase(m_tailStart.begin());
            m_beforeTailAt = m_tailAt.front();
            m_tailAt.erase(m_tailAt.begin());
        }
        m_line.push_back(c);
        m_blankRun = 0;
        m_lastCharAt = m_now;
        ++m_characters;
        if (c == '<')
            m_prosignLength = 0;
        else if (c == '>' || m_prosignLength >= kMaxProsignLength)
            m_prosignLength = -1;
        else if (m_prosignLength >= 0)
            ++m_prosignLength;
        if (m_tail == kFrameMarker)
            cutBeforeMarker(lines);
    }
    // A whole frame ends its line at once, once its last character and any
    // prosign it runs into are complete.
    if (m_framed && m_characters >= kFrameLength && m_continuations == 0 && !holdsProsign())
        endLine(lines);
    else if (!m_framed && m_characters >= kMaxLooseCharacters && m_continuations == 0)
        cutLooseLine(lines);
}

bool LineAssembler::holdsProsign() const
{
    // Only a prosign begun within the frame holds it, and never longer than one prosign.
    return m_prosignLength >= 0 && m_characters <= kFrameLength + kMaxProsignLength + 1;
}

void LineAssembler::cutLooseLine(std::vector<TimedLine> &lines)
{
    // At the last blank, so that a word (perhaps the start of a marker) stays whole.
    const size_t blank = m_line.rfind(' ');
    const std::string rest = blank == std::string::npos ? std::string() : m_line.substr(blank + 1);
    if (blank != std::string::npos)
        m_line.resize(blank);
    endLine(lines, blank != std::string::npos ? m_wordEndAt : m_lastCharAt);
    for (const char c : rest)
        add(c, lines);
}

void LineAssembler::cutBeforeMarker(std::vector<TimedLine> &lines)
{
    const size_t start = m_tailStart.front();
    const int before = m_characters - static_cast<int>(kFrameMarker.size());
    if (start > 0 && m_pauses == Pauses::FromText && before <= kMaxPreambleCharacters) {
        // What the transmitter keyed in the same breath before the frame.
        m_line.erase(0, start);
        for (size_t &at : m_tailStart)
            at -= start;
    } else if (start > 0) {
        // Text before the marker becomes a line of its own.
        std::string rest = m_line.substr(start);
        std::vector<size_t> restStart = m_tailStart;
        std::vector<double> restAt = m_tailAt;
        for (size_t &at : restStart)
            at -= start;
        m_line.resize(start);
        endLine(lines, m_beforeTailAt);
        m_line = std::move(rest);
        m_tail = kFrameMarker;
        m_tailStart = std::move(restStart);
        m_tailAt = std::move(restAt);
        m_lastCharAt = m_tailAt.back();
    }
    m_characters = static_cast<int>(kFrameMarker.size());
    m_framed = true;
    m_prosignLength = -1;
}

void LineAssembler::endLine(std::vector<TimedLine> &lines, double endS)
{
    const std::string_view line = trimmed(m_line);
    if (!line.empty())
        lines.push_back({std::string(line), endS});
    m_line.clear();
    m_tail.clear();
    m_tailStart.clear();
    m_tailAt.clear();
    m_characters = 0;
    m_framed = false;
    m_prosignLength = -1;
    m_continuations = 0;
    m_blankRun = 0;
}

} // namespace vostrel
