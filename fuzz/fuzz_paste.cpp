// Pastes the fuzzer's bytes as text into the frame store and aborts when the
// store breaks a rule that the frame display and the chart rely on.

#include "channels.h"
#include "crlflines.h"
#include "cutnumber.h"
#include "framerecord.h"
#include "framestore.h"
#include "framestream.h"
#include "valuetext.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using vostrel::FrameRecord;
using vostrel::FrameStore;
using vostrel::kChannelCount;
using vostrel::kChannels;
using vostrel::fuzzing::cutLines;

[[noreturn]] void fail(const char *what, int frame)
{
    std::fprintf(stderr, "fuzz_paste: %s (frame %d)\n", what, frame);
    std::abort();
}

void check(bool ok, const char *what, int frame = 0)
{
    if (!ok)
        fail(what, frame);
}

// The store that lives across inputs, as the window's does, and what every
// earlier run wrote into it: records above FrameCount must keep that.
struct Session
{
    FrameStore store;
    std::vector<FrameRecord> written = std::vector<FrameRecord>(FrameStore::kCapacity);
    int highWater = 0;
    alignas(FrameStore) std::byte freshStorage[sizeof(FrameStore)];
};

std::string upperAscii(std::string_view s)
{
    std::string out(s);
    for (char &c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Cuts well-formed UTF-8 into characters. Gives false for anything else: how
// broken text is counted is the decoder's own choice, so it is not checked here.
bool cutCharacters(std::string_view s, std::vector<std::string_view> &chars)
{
    chars.clear();
    chars.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto lead = static_cast<unsigned char>(s[i]);
        size_t len = 0;
        if (lead < 0x80)
            len = 1;
        else if (lead >= 0xC2 && lead < 0xE0)
            len = 2;
        else if (lead >= 0xE0 && lead < 0xF0)
            len = 3;
        else if (lead >= 0xF0 && lead < 0xF5)
            len = 4;
        if (len == 0 || i + len > s.size())
            return false;
        for (size_t j = 1; j < len; ++j) {
            if ((static_cast<unsigned char>(s[i + j]) & 0xC0) != 0x80)
                return false;
        }
        chars.push_back(s.substr(i, len));
        i += len;
    }
    return true;
}

// The values a frame line must decode to, field by field through
// DecodeCutNumber; false when the line is not well-formed UTF-8.
bool referenceValues(std::string_view raw, std::array<double, kChannelCount> &values)
{
    const std::string normalised = vostrel::normaliseLine(raw);
    std::vector<std::string_view> chars;
    if (!cutCharacters(normalised, chars) || chars.size() != vostrel::kFrameLength)
        return false;
    values.fill(0.0);
    for (int k = 1; k < kChannelCount; ++k) {
        const vostrel::Channel &ch = kChannels[k];
        std::string field;
        for (int i = 0; i < ch.fieldWidth; ++i)
            field += chars[static_cast<size_t>(ch.fieldStart - 1 + i)];
        values[k] = static_cast<double>(vostrel::DecodeCutNumber(field)) / ch.divisor;
        if (ch.signPos != 0 && chars[static_cast<size_t>(ch.signPos - 1)] == "0")
            values[k] = -values[k];
    }
    return true;
}

// A value is a whole number that a field of its width can hold, scaled; the
// sign digit 0 can turn a two-character field's 0..99 into -99..0.
void checkValueRange(const FrameRecord &record, int frame)
{
    check(record.Value[0] == 0.0, "Value(0) was written", frame);
    for (int k = 1; k < kChannelCount; ++k) {
        const vostrel::Channel &ch = kChannels[k];
        const double v = record.Value[k];
        check(std::isfinite(v), "value is not finite", frame);
        const double n = std::nearbyint(v * ch.divisor);
        check(n / ch.divisor == v, "value is no whole number after scaling", frame);
        if (ch.fieldWidth == 3)
            check(n >= -99 && n <= 999, "three-character field out of -99..999", frame);
        else
            check(n >= -99 && n <= 99, "signed two-character field out of -99..99", frame);
    }
}

bool sameRecord(const FrameRecord &a, const FrameRecord &b)
{
    return a.Raw == b.Raw && a.Value == b.Value;
}

bool sameFrames(const FrameStore &a, const FrameStore &b)
{
    if (a.FrameCount() != b.FrameCount())
        return false;
    for (int n = 1; n <= a.FrameCount(); ++n) {
        if (!sameRecord(a.Frames(n), b.Frames(n)))
            return false;
    }
    return true;
}

// Processes text into store and checks the result against the text itself.
// Gives the number of frame lines the text holds.
int processAndCheck(FrameStore &store, std::string_view text)
{
    const FrameStore::PasteResult result = store.ProcessPaste(text);
    const int count = store.FrameCount();
    check(count >= 0 && count <= FrameStore::kCapacity, "FrameCount out of 0..1000");
    check(count == std::min(result.frameLines, FrameStore::kCapacity),
          "FrameCount is not the frame lines capped at 1000");

    // The frames are the frame lines of the text, in text order.
    std::vector<std::string_view> frameLines;
    std::vector<std::string_view> chars;
    for (const std::string_view line : cutLines(text)) {
        const bool frame = vostrel::isFrameLine(line);
        const std::string normalised = vostrel::normaliseLine(line);
        if (cutCharacters(normalised, chars)) {
            const bool expected = chars.size() == vostrel::kFrameLength
                                  && normalised.starts_with(vostrel::kFrameMarker);
            check(frame == expected, "frame test disagrees with length and marker");
        }
        if (frame)
            frameLines.push_back(line);
    }
    check(result.frameLines == static_cast<int>(frameLines.size()),
          "frame line count differs from the lines of the text");

    std::array<double, kChannelCount> expected{};
    for (int n = 1; n <= count; ++n) {
        const FrameRecord &record = store.Frames(n);
        check(record.Raw == upperAscii(frameLines[static_cast<size_t>(n - 1)]),
              "Raw is not the upper-cased frame line", n);
        check(vostrel::isFrameLine(record.Raw), "Raw is not a frame line", n);
        checkValueRange(record, n);
        if (referenceValues(record.Raw, expected))
            check(record.Value == expected, "values differ from the field by field decoding", n);
    }
    return result.frameLines;
}

int checkReusedStore(Session &session, std::string_view text)
{
    const int frameLines = processAndCheck(session.store, text);
    const int count = session.store.FrameCount();
    for (int n = count + 1; n <= session.highWater; ++n) {
        check(sameRecord(session.store.Frames(n), session.written[static_cast<size_t>(n - 1)]),
              "a record above FrameCount changed", n);
    }
    for (int n = 1; n <= count; ++n)
        session.written[static_cast<size_t>(n - 1)] = session.store.Frames(n);
    session.highWater = std::max(session.highWater, count);
    return frameLines;
}

// The digit a cut-number letter stands for; any other character stays.
char cutDigit(char c)
{
    constexpr std::string_view letters = "TAUVEBDN";
    constexpr std::string_view digits = "01235789";
    const size_t i = letters.find(c);
    return i == std::string_view::npos ? c : digits[i];
}

void checkCutNumber(std::string_view bytes)
{
    std::string field(bytes);
    const std::int32_t n = vostrel::DecodeCutNumber(field);
    check(field.size() == bytes.size(), "DecodeCutNumber changed the field's length");
    std::string again(bytes);
    for (size_t i = 0; i < field.size(); ++i)
        check(field[i] == cutDigit(bytes[i]), "DecodeCutNumber translated a character wrongly");
    if (bytes.size() <= 3)
        check(n >= -99 && n <= 999, "three characters read out of -99..999");
    if (bytes.size() <= 2)
        check(n >= -9 && n <= 99, "two characters read out of -9..99");
    check(vostrel::DecodeCutNumber(again) == n, "DecodeCutNumber is not repeatable");
}

std::uint32_t fnv1a(std::string_view s)
{
    std::uint32_t h = 2166136261u;
    for (const char c : s)
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

} // namespace

bool bitExact(const FrameRecord &a, const FrameRecord &b)
{
    return a.Raw == b.Raw && std::memcmp(a.Value.data(), b.Value.data(), sizeof a.Value) == 0;
}

// The frame stream gives every frame line, the store's first 1000 bit for bit,
// and the same frames however the text is cut into blocks.
void checkFrameStream(const FrameStore &store, int frameLines, std::string_view text)
{
    using vostrel::FrameLine;
    using vostrel::LineEnds;
    std::vector<FrameRecord> streamed;
    std::vector<std::int64_t> numbers;
    vostrel::forEachFrameLine(text, LineEnds::CrLf, [&](const FrameLine &line) {
        FrameRecord record;
        line.decodeInto(record);
        // The exports' whole hundredths write what the window shows.
        std::string raw;
        vostrel::FrameHundredths hundredths;
        line.decodeInto(raw, hundredths);
        check(raw == record.Raw, "the exports' raw line differs");
        for (int k = 1; k < kChannelCount; ++k) {
            char buf[vostrel::kMaxHundredthsText];
            const std::string exported(buf,
                                       vostrel::writeHundredthsText(buf, hundredths[size_t(k)]));
            check(exported == vostrel::valueText(record.Value[size_t(k)], "."),
                  "an exported value differs from the window's");
        }
        streamed.push_back(std::move(record));
        numbers.push_back(line.number());
    });
    check(static_cast<int>(streamed.size()) == frameLines, "the stream counts other frame lines");
    for (int n = 1; n <= std::min(frameLines, static_cast<int>(FrameStore::kCapacity)); ++n)
        check(bitExact(streamed[static_cast<size_t>(n - 1)], store.Frames(n)),
              "the stream and the store differ", n);
    check(std::is_sorted(numbers.begin(), numbers.end())
              && std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end(),
          "frame line numbers out of order");

    // The same text in blocks of a size taken from the text itself.
    const size_t block = 1 + (text.empty() ? 0 : static_cast<unsigned char>(text[0]) % 17);
    for (const LineEnds ends : {LineEnds::CrLf, LineEnds::Any}) {
        std::vector<std::pair<std::int64_t, FrameRecord>> whole, pieces;
        const auto into = [](auto &list) {
            return [&list](const FrameLine &line) {
                FrameRecord record;
                line.decodeInto(record);
                list.emplace_back(line.number(), std::move(record));
            };
        };
        vostrel::forEachFrameLine(text, ends, into(whole));
        vostrel::FrameStream stream(ends);
        for (size_t pos = 0; pos < text.size(); pos += block)
            stream.feed(text.substr(pos, block), into(pieces));
        stream.finish(into(pieces));
        check(whole.size() == pieces.size(), "blocks change the frames");
        for (size_t i = 0; i < whole.size(); ++i)
            check(whole[i].first == pieces[i].first && bitExact(whole[i].second, pieces[i].second),
                  "blocks change a frame", static_cast<int>(i + 1));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Session *const session = new Session;
    const std::string_view text(reinterpret_cast<const char *>(data), size);

    const int frameLines = checkReusedStore(*session, text);
    checkFrameStream(session->store, frameLines, text);

    // A store that starts from nothing, built in place so that a 144 kB
    // allocation per input does not slow the fuzzer down.
    FrameStore *const fresh
        = std::construct_at(reinterpret_cast<FrameStore *>(session->freshStorage));
    fresh->ProcessPaste(text);
    check(sameFrames(*fresh, session->store), "a fresh store and a used one differ");
    fresh->ProcessPaste(text);
    check(sameFrames(*fresh, session->store), "processing the same text twice differs");
    if (fresh->FrameCount() < FrameStore::kCapacity) {
        check(sameRecord(fresh->Frames(fresh->FrameCount() + 1), FrameRecord{}),
              "a fresh store has a record above FrameCount written", fresh->FrameCount() + 1);
    }
    std::destroy_at(fresh);

    // Now and then a short text with frames is repeated past the store's
    // capacity, which the fuzzer's own inputs hardly ever reach.
    if (frameLines > 0 && size <= 256 && fnv1a(text) % 16 == 0) {
        std::string big;
        const int copies = FrameStore::kCapacity / frameLines + 2;
        for (int i = 0; i < copies; ++i) {
            big.append(text);
            big.append("\r\n");
        }
        checkReusedStore(*session, big);
    }

    checkCutNumber(text);
    return 0;
}
