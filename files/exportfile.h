#pragma once

#include <QString>

#include <string_view>

namespace vostrel {

// Writes the CSV of every frame of the paste box's text to path. An existing
// file is replaced only by a complete new one. True when every byte reached the file.
bool writeCsvExport(const QString &path, std::string_view pasteText);

} // namespace vostrel
