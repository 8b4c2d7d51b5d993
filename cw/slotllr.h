#pragma once

namespace vostrel::cw {

// What a slot says to the character decider, as log-likelihood ratios.
struct SlotLlr
{
    double keyed = 0.0; // keyed at the level over not keyed
    // The tone 10 to 25 dB under its level (a dash fading for a moment) over
    // not keyed: a dip leaves part of the tone, a gap none. Zero: a dip as
    // likely as a gap.
    double faded = 0.0;
    // The tone at part of its level over at its level: a dash's end slot
    // beside a dip that took a piece of it. Zero: as likely either way.
    double faint = 0.0;
};

} // namespace vostrel::cw
