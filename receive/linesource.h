#pragma once

#include <QObject>
#include <QString>

namespace vostrel {

// A source of received lines (the sound card, fldigi). It hands every
// complete line to whoever listens; the window and the tests use it alike.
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
    void lineReceived(const QString &line);
    // A short text for the window's reception display (tone, speed, level; connected or not).
    void stateChanged(const QString &state);
    // A fault that stopped the source, for the status line.
    void failed(const QString &message);
};

} // namespace vostrel
