#pragma once

#include "channels.h"
#include "cutnumber.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel {

// What one place of a frame line holds. Places are 1-based and count the
// characters of the normalised line.
enum class FramePlace : std::uint8_t {
    Marker, // one character of the marker
    Field,  // a digit or a cut letter of a channel's field
    Sign,   // a channel's sign: a digit, taken as it stands (0 negates)
    Spare,  // not decoded: anything
};

// Digits and the cut letters that stand for them.
inline constexpr std::string_view kFieldCharacters = "0123456789TAUVEBDN";
inline constexpr std::string_view kSignCharacters = "0123456789";
// The beacon keys a sign as 0 (below zero) or 1, never as a cut letter.
inline constexpr std::string_view kKeyedSignCharacters = "01";

static_assert(
    [] {
        for (const char c : kFieldCharacters) {
            if (cutDigitValue(c) < 0)
                return false;
        }
        int count = 0;
        for (int c = 0; c < 256; ++c)
            count += cutDigitValue(static_cast<char>(c)) >= 0 ? 1 : 0;
        return count == static_cast<int>(kFieldCharacters.size());
    }(),
    "the field characters are exactly those the cut numbers read");

constexpr FramePlace framePlace(int place)
{
    if (place >= 1 && place <= static_cast<int>(kFrameMarker.size()))
        return FramePlace::Marker;
    for (const Channel &ch : kChannels) {
        if (ch.signPos != 0 && place == ch.signPos)
            return FramePlace::Sign;
        if (ch.fieldWidth > 0 && place >= ch.fieldStart && place < ch.fieldStart + ch.fieldWidth)
            return FramePlace::Field;
    }
    return FramePlace::Spare;
}

// The characters a frame may hold at a place (1 to kFrameLength), as the
// line checks accept them; empty: any.
constexpr std::string_view frameCharacters(int place)
{
    switch (framePlace(place)) {
    case FramePlace::Marker:
        return kFrameMarker.substr(static_cast<std::size_t>(place - 1), 1);
    case FramePlace::Field:
        return kFieldCharacters;
    case FramePlace::Sign:
        return kSignCharacters;
    case FramePlace::Spare:
        break;
    }
    return {};
}

// The characters the beacon keys at a place: those a frame may hold, a sign
// as 0 or 1, and in the places after the fields digits and cut letters as in
// the fields (not decoded, so accepted whatever they are).
constexpr std::string_view keyedCharacters(int place)
{
    switch (framePlace(place)) {
    case FramePlace::Sign:
        return kKeyedSignCharacters;
    case FramePlace::Spare:
        return kFieldCharacters;
    case FramePlace::Marker:
    case FramePlace::Field:
        break;
    }
    return frameCharacters(place);
}

// What the beacon keys at every place, first place first: the line grammar
// that the Morse decoder's prior takes as data.
inline std::vector<std::string> frameGrammar()
{
    std::vector<std::string> places;
    for (int place = 1; place <= kFrameLength; ++place)
        places.emplace_back(keyedCharacters(place));
    return places;
}

} // namespace vostrel
