#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>

namespace vostrel {

// Milliseconds on a steady clock, from any start. Sources that keep time read
// one, so that a test can step the time by hand instead of waiting it out.
using SteadyClock = std::function<qint64()>;

inline SteadyClock systemSteadyClock()
{
    return [] {
        return static_cast<qint64>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count());
    };
}

} // namespace vostrel
