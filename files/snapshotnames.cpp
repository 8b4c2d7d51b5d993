#include "snapshotnames.h"

namespace vostrel {

std::string snapshotPath(std::string_view imagePath, int, int, int)
{
    return std::string(imagePath); // TODO
}

std::string convertedPath(std::string_view snapshotPath)
{
    return std::string(snapshotPath); // TODO
}

std::vector<std::string> converterArguments(std::string_view)
{
    return {}; // TODO
}

} // namespace vostrel
