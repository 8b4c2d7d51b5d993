#include "phasereference.h"

#include "logbessel.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vostrel::cw {

namespace {
// The tone left over after mixing turns the phase by up to this per slot
// (radians; 3.5 Hz at 22 wpm: the steady tone strays about as far), tried in
// these steps, then refined between the best and its neighbours.
constexpr double maxTurn = 1.2;
constexpr double turnStep = 0.04;
constexpr auto turns = static_cast<std::size_t>(2 * maxTurn / turnStep + 0.5) + 1; // -max to max
// The agreement of foretold and plainly keyed phases is followed over about
// fifty such slots, and the phase foretold is trusted from the first figure
// on, fully at the second. A steady tone's neighbours agree with a keyed slot
// by a mean cosine of about 0.9 at -13 dB and 0.97 at -10 dB; a tone
// wandering by a few hertz, or keyed at a new phase each element, by 0.6 or
// less; a drift that turns back every 20 s by about 0.82, where the phase
// foretold near the turns is wrong more often than its concentration says.
constexpr double agreementGain = 0.02;
constexpr double trustedFrom = 0.6;
constexpr double trustedFully = 0.95;
} // namespace

PhaseReference::Foretold PhaseReference::foretell(std::span<const Neighbour> neighbours,
                                                  double noise) const
{
    // The turn per slot that adds the neighbours up most: they are summed at
    // each turn tried, each rotated back by its offset (the rotation stepped
    // from turn to turn), and at one step beyond either end.
    std::array<std::complex<double>, turns + 2> added{};
    for (const Neighbour &n : neighbours) {
        std::complex<double> rotated
            = n.keyed * n.sum * std::polar(1.0, (maxTurn + turnStep) * n.offset);
        const std::complex<double> step = std::polar(1.0, -turnStep * n.offset);
        for (std::complex<double> &a : added) {
            a += rotated;
            rotated *= step;
        }
    }
    std::size_t best = 1;
    for (std::size_t i = 1; i <= turns; ++i) {
        if (std::norm(added[i]) > std::norm(added[best]))
            best = i;
    }
    const double before = std::norm(added[best - 1]);
    const double at = std::norm(added[best]);
    const double after = std::norm(added[best + 1]);
    const double curve = before - 2 * at + after;
    const double turn = -maxTurn + (static_cast<double>(best) - 1.0) * turnStep
                        + (curve < 0.0 ? 0.5 * turnStep * (before - after) / curve : 0.0);

    // The reference: the nearest neighbours at that turn. What of it is the
    // tone they share is told by their products with one another: the sum's
    // power less each one's own.
    std::complex<double> reference;
    double weights = 0.0;
    double own = 0.0;
    for (const Neighbour &n : neighbours) {
        if (std::abs(n.offset) > referenceSlots)
            continue;
        const std::complex<double> term = n.keyed * n.sum * std::polar(1.0, -turn * n.offset);
        reference += term;
        weights += n.keyed * n.keyed;
        own += std::norm(term);
    }
    Foretold f;
    const double magnitude = std::abs(reference);
    if (magnitude <= 0.0 || noise <= 0.0)
        return f;
    f.direction = reference / magnitude;
    const double shared = std::sqrt(std::max(0.0, magnitude * magnitude - own));
    const double spread = std::max(noise * weights, own);
    const double trust
        = std::clamp((m_agreement - trustedFrom) / (trustedFully - trustedFrom), 0.0, 1.0);
    f.concentration = trust * 2.0 * shared * magnitude / spread;
    return f;
}

void PhaseReference::learn(std::complex<double> sum, const Foretold &foretold)
{
    if (std::abs(sum) <= 0.0 || std::abs(foretold.direction) <= 0.0)
        return;
    const double agreement = std::real(sum * std::conj(foretold.direction)) / std::abs(sum);
    m_agreement += agreementGain * (agreement - m_agreement);
}

double PhaseReference::toneRatio(double signal, double noise, std::complex<double> sum,
                                 const Foretold &foretold)
{
    const std::complex<double> pull
        = 2.0 * std::sqrt(signal) * sum / noise + foretold.concentration * foretold.direction;
    return -signal / noise + logBesselI0(std::abs(pull)) - logBesselI0(foretold.concentration);
}

} // namespace vostrel::cw
