#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vostrel {

inline constexpr std::string_view kConverterProgram = "nconvert";

// imagePath + "rura2d_" + DDMMYYYY + ".bmp"; the prefix is used verbatim.
std::string snapshotPath(std::string_view imagePath, int year, int month, int day);

// The snapshot path with its final ".bmp" replaced by ".png".
std::string convertedPath(std::string_view snapshotPath);

// Arguments for the converter: PNG out, the window grey transparent, 256
// colours, quiet, delete the BMP after converting, then the path as one argument.
std::vector<std::string> converterArguments(std::string_view snapshotPath);

} // namespace vostrel
