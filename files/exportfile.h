#pragma once

#include <QString>

#include <functional>
#include <string_view>

namespace vostrel {

// Writes the CSV of every frame of the paste box's text to path. An existing
// file is replaced only by a complete new one. True when every byte reached the
// file. going() is asked as the rows are written; false stops the export, and
// an existing file stays as it was.
bool writeCsvExport(const QString &path, std::string_view pasteText,
                    const std::function<bool()> &going = {});

} // namespace vostrel
