#pragma once

#include <cstdint>
#include <string>

namespace vostrel {

// Translates the cut-number letters of a field into digits, in place, and reads
// the leading number of the result, rounded half to even. A field that starts
// with no number gives 0; numbers beyond the 32-bit range saturate.
std::int32_t DecodeCutNumber(std::string &field);

} // namespace vostrel
