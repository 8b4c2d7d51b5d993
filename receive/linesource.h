#pragma once

#include "linetime.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace vostrel {

class StationLog;

// A source of received lines (the sound card, fldigi). It hands every
// complete line to whoever listens; the window and the tests use it alike.
// Lines completed together come together, so that a burst (fldigi's backlog
// in one reply) is one edit of the window's box, not one per line. With a
// station log, each line is written there, with its time, before it is
// handed on.
class LineSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void start() = 0;
    // Ends the reception; what is pending comes out as a last line.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    void setStationLog(std::shared_ptr<StationLog> log) { m_log = std::move(log); }
    // The UTC clock (ms since 1970) that times the lines; tests fix it.
    void setUtcClock(std::function<std::int64_t()> clock) { m_utcNow = std::move(clock); }

signals:
    // Complete lines, in order; never empty.
    void linesReceived(const QStringList &lines);
    // The same lines, each after its time line as the station log has them:
    // the text the window's box shows, so its frames keep their times.
    void timedLinesReceived(const QStringList &lines);
    // A short text for the window's reception display (tone, speed, level; connected or not).
    void stateChanged(const QString &state);
    // A fault that stopped the source, for the status line.
    void failed(const QString &message);
    // A line could not be saved in the station log, and why; said for every
    // such line. Empty once a line is saved again.
    void logFailed(const QString &reason);

protected:
    std::int64_t utcNow() const;
    // Saves each line in the station log, then hands them on together, alone
    // and each after its time line.
    void deliver(const QStringList &lines, const LineTime &time);

private:
    std::shared_ptr<StationLog> m_log;
    std::function<std::int64_t()> m_utcNow;
    bool m_logFailing = false;
};

} // namespace vostrel
