#pragma once

#include <string>
#include <vector>

namespace vostrel::cw {

// The lines a sender keys besides free text, as a prior for the character
// decider: a line of exactly as many characters as there are places, each
// place holding one of its characters (an empty string: any character). No
// places: free text only. Whoever builds the chain fills it from the format
// it listens for.
using LineGrammar = std::vector<std::string>;

} // namespace vostrel::cw
