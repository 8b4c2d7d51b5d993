#pragma once

#include <cmath>
#include <numbers>

namespace vostrel::cw {

// log I0(x), the modified Bessel function of the first kind, without
// overflow: a tone of unknown phase in Gaussian noise is likelier than noise
// by such a factor.
inline double logBesselI0(double x)
{
    if (x < 20.0)
        return std::log(std::cyl_bessel_i(0.0, x));
    return x - 0.5 * std::log(2 * std::numbers::pi * x) + std::log1p(1.0 / (8.0 * x));
}

} // namespace vostrel::cw
