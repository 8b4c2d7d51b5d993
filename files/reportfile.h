#pragma once

#include <QString>

#include <string>

namespace vostrel {

// <folder>/zov2i_tlm.txt
QString reportPath(const QString &folder);

// Replaces the file at path with text. True only when every byte reached the file.
bool writeReportFile(const QString &path, const std::string &text);

} // namespace vostrel
