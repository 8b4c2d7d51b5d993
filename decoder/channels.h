#pragma once

#include <array>
#include <string_view>

namespace vostrel {

// One housekeeping channel of the beacon frame. Positions are 1-based and
// count characters of the normalised line (upper-cased, blanks removed).
struct Channel
{
    std::string_view name;
    std::string_view unit;
    int fieldStart = 0; // 0: the channel has no field
    int fieldWidth = 0;
    double divisor = 1.0; // stored value = whole number / divisor
    int signPos = 0;      // 0: unsigned; else the digit 0 there negates the value
};

inline constexpr int kChannelCount = 14; // index 0 is the frame-mark extra, 1..13 are real

// The one place that knows the frame layout; captions and the report read it too.
inline constexpr std::array<Channel, kChannelCount> kChannels{{
    {"Data Frame Mark", "", 0, 0, 1.0, 0},
    {"PA RF Output Power", "V", 10, 3, 1.0, 0},
    {"Bus Voltage", "V", 13, 3, 100.0, 0},
    {"Battery Voltage", "V", 16, 3, 100.0, 0},
    {"Beacon Voltage", "V", 19, 3, 100.0, 0},
    {"Transponder Voltage", "V", 22, 3, 100.0, 0},
    {"Transponder Current", "mA", 25, 3, 2.0, 0},
    {"Beacon Current", "mA", 28, 3, 2.0, 0},
    {"Bus Current", "mA", 31, 3, 2.0, 0},
    {"OBC Temperature", "C", 35, 2, 1.0, 34},
    {"Antenna Temperature", "C", 38, 2, 1.0, 37},
    {"Battery Temperature", "C", 41, 2, 1.0, 40},
    {"-X Solar Array Temperature", "C", 44, 2, 1.0, 43},
    {"+X Solar Array Temperature", "C", 47, 2, 1.0, 46},
}};

inline constexpr std::string_view kFrameMarker = "CAS2TFTFT";
inline constexpr int kFrameLength = 60;

// The channel that every paste with frames selects and charts.
inline constexpr int kDefaultChartChannel = 8;

} // namespace vostrel
