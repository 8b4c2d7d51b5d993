#pragma once

// The station log after a live reception: every frame that showed in the
// window is in the day's log, its time within a second of when it showed.

#include "framestore.h"
#include "framestream.h"
#include "stationlog.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <string>

namespace vostrel::e2e {

// Beyond this the time in the log is not the time the frame showed.
constexpr qint64 kLogTimeBoundMs = 1000;

// frames: the frames as sent; shownUtcMs: when each showed in the window.
// Empty when all is well, otherwise what is wrong.
inline QString checkStationLog(const QStringList &frames, const QList<qint64> &shownUtcMs)
{
    const QString folder = QString::fromStdString(stationLogFolder());
    QList<QPair<std::string, qint64>> logged; // normalised frame, its time
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files)) {
        QFile file(folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("%1 cannot be read").arg(file.fileName());
        const QByteArray text = file.readAll();
        qInfo().noquote() << "station log" << name << ":\n" << text;
        forEachFrameLine(text.toStdString(), LineEnds::Any, [&](const FrameLine &line) {
            const qint64 at = line.time() && line.time()->utcMs ? *line.time()->utcMs : -1;
            logged << qMakePair(normaliseLine(line.text()), at);
        });
    }
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const std::string frame = normaliseLine(frames[i].toStdString());
        bool found = false;
        for (const auto &[text, at] : logged) {
            if (text != frame)
                continue;
            found = true;
            const qint64 off = at - shownUtcMs.value(i);
            qInfo("frame %lld: logged %lld ms from when it showed", static_cast<long long>(i + 1),
                  static_cast<long long>(off));
            if (at < 0 || std::abs(off) > kLogTimeBoundMs)
                return QStringLiteral("frame %1 logged %2 ms from when it showed")
                    .arg(i + 1)
                    .arg(off);
        }
        if (!found)
            return QStringLiteral("frame %1 is not in the station log in %2")
                .arg(i + 1)
                .arg(folder);
    }
    return {};
}

} // namespace vostrel::e2e
