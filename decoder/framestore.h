#pragma once

#include "framerecord.h"
#include "linecheck.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vostrel {

// The frame store and the paste processing that fills it. The store holds
// exactly 1000 records, numbered 1 to 1000; it is never resized or cleared, so
// records above FrameCount keep what an earlier paste wrote into them.
class FrameStore
{
public:
    static constexpr int kCapacity = 1000;

    struct PasteResult
    {
        int frameLines = 0; // frame lines in the text, also those beyond the store
    };

    // n from 1 to kCapacity.
    const FrameRecord &Frames(int n) const;
    std::int16_t FrameCount() const { return m_frameCount; }

    // Processes the whole text again: cuts it at CR LF pairs, normalises and
    // tests every line, and decodes the frame lines into Frames(1)... in text
    // order. Text is UTF-8; lengths and positions count code points.
    PasteResult ProcessPaste(std::string_view text);
    // The same, and checks as checkLines(text) gives them, from one cut of the text.
    PasteResult ProcessPaste(std::string_view text, std::vector<LineCheck> &checks);

private:
    std::array<FrameRecord, kCapacity> m_frames{};
    std::int16_t m_frameCount = 0;
};

// Upper-cases ASCII a to z and removes every blank; other characters stay.
std::string normaliseLine(std::string_view line);

// True when the line, once normalised, is 60 characters long and starts with the marker.
bool isFrameLine(std::string_view line);

} // namespace vostrel
