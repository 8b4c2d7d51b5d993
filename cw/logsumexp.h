#pragma once

#include <algorithm>
#include <cmath>
#include <span>

namespace vostrel::cw {

// log(sum of exp(values)), without overflow: the log-likelihood of either of
// several ways, from each way's own.
inline double logSumExp(std::span<const double> values)
{
    const double top = *std::max_element(values.begin(), values.end());
    double sum = 0.0;
    for (double v : values)
        sum += std::exp(v - top);
    return top + std::log(sum);
}

} // namespace vostrel::cw
