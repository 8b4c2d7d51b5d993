#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vostrel {

// What conf.ini can set: the prefix that snapshot file names are appended to,
// whether the snapshot button is offered, and where fldigi's XML-RPC server listens.
struct Settings
{
    std::string imagePath;
    bool screenshotButton = true;
    std::string fldigiHost = "127.0.0.1";
    std::uint16_t fldigiPort = 7362;
};

// Reads "host:port" ("[v6 address]:port" for IPv6): a host name or IPv4
// address of letters, digits, dots and hyphens, a port from 1 to 65535.
// False for anything else, and host and port are left as they were.
bool parseHostPort(std::string_view text, std::string &host, std::uint16_t &port);

// Applies the lines of a conf.ini text to the defaults in file order. Lines end
// at CR LF, LF or a lone CR. Keys and the SCREENSHOT value ignore letter case;
// an IMAGE_PATH value keeps the case it was typed in. A FLDIGI value that is
// no valid host:port leaves fldigi's address at the default.
Settings parseSettings(std::string_view content, Settings defaults);

} // namespace vostrel
