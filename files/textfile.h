#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vostrel {

// Length of the valid UTF-8 character at the start of s, 0 if none starts there.
std::size_t utf8CharLength(std::string_view s);

// Text: valid UTF-8 without NUL characters.
bool isText(std::string_view bytes);

// The text of a file as the paste box takes it: without a leading byte order
// mark, every line end the frame stream knows (CR LF, LF, CR, U+2028 ...) made
// CR LF. Nothing when
// the bytes are not text.
std::optional<std::string> pasteTextOf(std::string_view bytes);

} // namespace vostrel
