#pragma once

#include "framestore.h"

#include <string>
#include <string_view>

namespace vostrel {

// The lowest, highest and mean value of one channel over the frames in the store.
struct ChannelStats
{
    int frames = 0; // 0: no frames, the values mean nothing
    double low = 0.0;
    double high = 0.0;
    double mean = 0.0; // rounded to a hundredth of the channel's step, so it reads short
};

ChannelStats channelStats(const FrameStore &store, int channel);

// "min 12.5 V   max 14 V   mean 13.25 V" in the value text form; empty without frames.
std::string channelStatsText(const ChannelStats &stats, std::string_view unit,
                             std::string_view separator);

} // namespace vostrel
