#pragma once

#include "channels.h"

#include <array>
#include <string>

namespace vostrel {

// One decoded frame: the thirteen channel values (index 0 is never written)
// and the line as pasted, upper-cased, blanks kept.
struct FrameRecord
{
    std::array<double, kChannelCount> Value{};
    std::string Raw;
};

} // namespace vostrel
