#pragma once

#include "channels.h"
#include "linetime.h"

#include <array>
#include <string>

namespace vostrel {

// One decoded frame: the thirteen channel values (index 0 is never written)
// and the line as pasted, upper-cased, blanks kept; its time when a time line
// gave one.
struct FrameRecord
{
    std::array<double, kChannelCount> Value{};
    std::string Raw;
    LineTime Time;
};

} // namespace vostrel
