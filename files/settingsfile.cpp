#include "settingsfile.h"

#include <QDir>

namespace vostrel {

QString settingsPath(const QString &folder)
{
    return QDir::toNativeSeparators(folder + QStringLiteral("/conf.ini"));
}

std::string defaultImagePath(const QString &folder)
{
    return QDir::toNativeSeparators(folder + QLatin1Char('/')).toStdString();
}

Settings readSettingsFile(const QString &folder)
{
    return Settings{defaultImagePath(folder), true}; // TODO
}

} // namespace vostrel
