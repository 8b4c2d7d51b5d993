/*
 * Logs the lines of a batch one by one, then hands the whole batch on through two signals, the
 * timed form before the plain one. One LineTime serves the whole batch, and without a station log
 * the lines still go out.
 */
#include "linesource.h"

#include "stationlog.h"

#include <QDateTime>

namespace vostrel {

std::int64_t LineSource::utcNow() const
{
    return m_utcNow ? m_utcNow() : QDateTime::currentMSecsSinceEpoch();
}

void LineSource::deliver(const QStringList &lines, const LineTime &time)
{
    for (const QString &line : lines) {
        if (!m_log)
            break;
        const QByteArray text = line.toUtf8();
        const std::string error = m_log->append(
            time, std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
        // The flag outlives the call, so a line saved in a later batch still withdraws the
        // message, and just once.
        if (!error.empty()) {
            m_logFailing = true;
            emit logFailed(QString::fromStdString(error));
        } else if (m_logFailing) {
            m_logFailing = false;
            emit logFailed(QString());
        }
    }
    // The box first: whoever hears linesReceived finds the lines in the window.
    if (time.known()) {
        const QString timeLine = QString::fromStdString(timeLineText(time));
        QStringList timed;
        timed.reserve(2 * lines.size());
        for (const QString &line : lines)
            timed << timeLine << line;
        emit timedLinesReceived(timed);
    } else {
        emit timedLinesReceived(lines);
    }
    emit linesReceived(lines);
}

} // namespace vostrel
