#pragma once

#include "settings.h"

#include <QString>

namespace vostrel {

// <folder>/conf.ini
QString settingsPath(const QString &folder);

// The folder followed by the platform's separator: the default snapshot prefix.
std::string defaultImagePath(const QString &folder);

// Reads <folder>/conf.ini over the defaults. A missing, unreadable or odd file
// (a folder, binary, huge) leaves the defaults; nothing is reported.
Settings readSettingsFile(const QString &folder);

} // namespace vostrel
