#include "channelstats.h"

#include "valuetext.h"

#include <algorithm>
#include <cmath>

namespace vostrel {

ChannelStats channelStats(const FrameStore &store, int channel)
{
    ChannelStats stats;
    stats.frames = store.FrameCount();
    if (stats.frames <= 0 || channel < 0 || channel >= kChannelCount) {
        stats.frames = 0;
        return stats;
    }
    const auto c = static_cast<size_t>(channel);
    double sum = 0.0;
    stats.low = stats.high = store.Frames(1).Value[c];
    for (int n = 1; n <= stats.frames; ++n) {
        const double v = store.Frames(n).Value[c];
        stats.low = std::min(stats.low, v);
        stats.high = std::max(stats.high, v);
        sum += v;
    }
    // Values are whole numbers divided by the channel's divisor; a hundredth of that step is
    // finer than any reading and keeps the mean from trailing fifteen digits.
    const double scale = kChannels[c].divisor * 100.0;
    stats.mean = std::round(sum / stats.frames * scale) / scale;
    return stats;
}

std::string channelStatsText(const ChannelStats &stats, std::string_view unit,
                             std::string_view separator)
{
    if (stats.frames <= 0)
        return {};
    const auto item = [&](std::string_view name, double value) {
        std::string text(name);
        text += ' ';
        text += valueText(value, separator);
        if (!unit.empty()) {
            text += ' ';
            text += unit;
        }
        return text;
    };
    return item("min", stats.low) + "   " + item("max", stats.high) + "   "
           + item("mean", stats.mean);
}

} // namespace vostrel
