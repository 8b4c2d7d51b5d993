#include "snapshotnames.h"

#include <cstdio>

namespace vostrel {

namespace {

constexpr std::string_view kBmpSuffix = ".bmp";
constexpr std::string_view kPngSuffix = ".png";

} // namespace

std::string snapshotPath(std::string_view imagePath, int year, int month, int day)
{
    char date[32];
    std::snprintf(date, sizeof date, "%02d%02d%04d", day, month, year);
    std::string path(imagePath);
    path += "rura2d_";
    path += date;
    path += kBmpSuffix;
    return path;
}

std::string convertedPath(std::string_view snapshotPath)
{
    std::string path(snapshotPath);
    if (snapshotPath.ends_with(kBmpSuffix))
        path.replace(path.size() - kBmpSuffix.size(), kBmpSuffix.size(), kPngSuffix);
    return path;
}

std::vector<std::string> converterArguments(std::string_view snapshotPath)
{
    // The window's grey background (RGB 240,240,240) becomes transparent; -D deletes the
    // BMP once the PNG is written. The path stays one argument, blanks and all.
    std::vector<std::string> arguments{"-out", "png", "-transpcolor", "240", "240", "240"};
    arguments.insert(arguments.end(), {"-colors", "256", "-quiet", "-D"});
    // A relative prefix starting with "-" must not read as an option.
    if (snapshotPath.starts_with('-'))
        arguments.emplace_back("./" + std::string(snapshotPath));
    else
        arguments.emplace_back(snapshotPath);
    return arguments;
}

} // namespace vostrel
