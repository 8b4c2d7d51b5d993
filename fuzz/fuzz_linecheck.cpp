// Checks the fuzzer's bytes line by line and aborts when the marks break a rule
// that the paste box margin relies on: one check per line, frame numbers exactly
// on the lines the paste processing takes as frames, counted without gaps, and a
// note for every near miss (and only for those).

#include "channels.h"
#include "crlflines.h"
#include "framestore.h"
#include "linecheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using vostrel::LineMark;
using vostrel::fuzzing::cutLines;

[[noreturn]] void fail(const char *what, size_t line)
{
    std::fprintf(stderr, "fuzz_linecheck: %s (line %zu)\n", what, line + 1);
    std::abort();
}

void check(bool ok, const char *what, size_t line = 0)
{
    if (!ok)
        fail(what, line);
}

bool isNearMiss(LineMark mark)
{
    return mark == LineMark::WrongLength || mark == LineMark::WrongMarker
           || mark == LineMark::BadField;
}

// Plain ASCII lines are counted here independently: one byte, one character.
bool isAscii(std::string_view s)
{
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

void checkAsciiLine(std::string_view line, LineMark mark, size_t i)
{
    const std::string n = vostrel::normaliseLine(line);
    const std::string_view marker = vostrel::kFrameMarker;
    int differences = 0;
    for (size_t k = 0; k < marker.size() && k < n.size(); ++k)
        differences += n[k] != marker[k] ? 1 : 0;
    const bool wholeMarker = n.size() >= marker.size() && differences == 0;
    const bool frameLength = n.size() == static_cast<size_t>(vostrel::kFrameLength);
    if (wholeMarker && !frameLength)
        check(mark == LineMark::WrongLength, "marker with a wrong length is not marked so", i);
    else if (frameLength && differences >= 1 && differences <= 2)
        check(mark == LineMark::WrongMarker, "60 characters near the marker not marked so", i);
    else if (!(wholeMarker && frameLength))
        check(mark == LineMark::None, "a line far from any frame is marked", i);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static vostrel::FrameStore *const store = new vostrel::FrameStore;
    const std::string_view text(reinterpret_cast<const char *>(data), size);

    const std::vector<vostrel::LineCheck> checks = vostrel::checkLines(text);
    const std::vector<std::string_view> lines = cutLines(text);
    check(checks.size() == lines.size(), "not one check per line");

    int frames = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const vostrel::LineCheck &c = checks[i];
        const bool frame = vostrel::isFrameLine(lines[i]);
        check((c.mark == LineMark::Frame || c.mark == LineMark::BadField) == frame,
              "frame mark disagrees with the frame test", i);
        check(c.frame == (frame ? ++frames : 0), "frame number out of sequence", i);
        check(vostrel::checkLine(lines[i]) == c.mark, "a line alone is checked differently", i);
        const std::string note = vostrel::lineNote(lines[i]);
        check(note.empty() != isNearMiss(c.mark), "a note without a near miss or the reverse", i);
        if (isAscii(lines[i]))
            checkAsciiLine(lines[i], c.mark, i);
    }
    check(store->ProcessPaste(text).frameLines == frames,
          "frame lines differ from the paste processing's count");
    return 0;
}
