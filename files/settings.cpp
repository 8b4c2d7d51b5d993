#include "settings.h"

namespace vostrel {

Settings parseSettings(std::string_view, Settings defaults)
{
    return defaults; // TODO
}

} // namespace vostrel
