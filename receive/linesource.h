#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace vostrel {

// A source of received lines (the sound card, fldigi). It hands every
// complete line to whoever listens; the window and the tests use it alike.
// Lines completed together come together, so that a burst (fldigi's backlog
// in one reply) is one edit of the window's box, not one per line.
class LineSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void start() = 0;
    // Ends the reception; what is pending comes out as a last line.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

signals:
    // Complete lines, in order; never empty.
    void linesReceived(const QStringList &lines);
    // A short text for the window's reception display (tone, speed, level; connected or not).
    void stateChanged(const QString &state);
    // A fault that stopped the source, for the status line.
    void failed(const QString &message);
};

} // namespace vostrel
