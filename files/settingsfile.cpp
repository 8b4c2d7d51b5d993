#include "settingsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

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
    Settings settings{defaultImagePath(folder), true};
    QFile file(settingsPath(folder));
    // Only a regular file: a folder, pipe or device named conf.ini leaves the defaults.
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return settings;

    // Read in pieces and parse whole lines only, so a huge file is never held at once.
    // A CR LF split between two pieces just gives an extra empty line, which is skipped.
    std::string pending;
    std::string chunk(64 * 1024, '\0');
    for (;;) {
        const qint64 got = file.read(chunk.data(), static_cast<qint64>(chunk.size()));
        if (got < 0)
            return settings; // a half-read last line is not applied
        if (got == 0)
            break;
        const std::string_view piece(chunk.data(), static_cast<size_t>(got));
        const size_t lastEnd = piece.find_last_of("\r\n");
        if (lastEnd == std::string_view::npos) {
            pending.append(piece);
            continue;
        }
        pending.append(piece.substr(0, lastEnd + 1));
        settings = parseSettings(pending, std::move(settings));
        pending.assign(piece.substr(lastEnd + 1));
    }
    return parseSettings(pending, std::move(settings));
}

} // namespace vostrel
