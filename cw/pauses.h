#pragma once

// How long a silence means what. Each rule is stated once, here; the stages
// and the line rules that judge a pause take its length from it.

namespace vostrel::cw {

// Nothing keyed for this long (in a stream of received text: nothing
// received) ends the line. A frame's longest gap, a word gap of seven dots,
// is 0.7 s at 12 wpm.
inline constexpr double linePauseS = 1.5;

// The keying quiet this long after a frame: a pause between frames. The next
// frame may start on another grid phase, so its slots wait to be fitted; the
// levels of the last frame are kept for it.
inline constexpr double keyingPauseS = 0.8;

// The tone not heard at the frequency followed for this long: lost, looked
// for again wherever it is strongest. Shorter than a pause between frames,
// so the tone is found again as the next frame's first character is decided.
inline constexpr double toneLostS = 0.75;

} // namespace vostrel::cw
