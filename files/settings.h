#pragma once

#include <string>
#include <string_view>

namespace vostrel {

// What conf.ini can set: the prefix that snapshot file names are appended to,
// and whether the snapshot button is offered.
struct Settings
{
    std::string imagePath;
    bool screenshotButton = true;
};

// Applies the lines of a conf.ini text to the defaults in file order. Lines end
// at CR LF, LF or a lone CR. Keys and the SCREENSHOT value ignore letter case;
// an IMAGE_PATH value keeps the case it was typed in.
Settings parseSettings(std::string_view content, Settings defaults);

} // namespace vostrel
