#pragma once

// A line source the test drives by hand, for the window's side of reception.

#include "linesource.h"

namespace vostrel::fixtures {

class FakeLineSource : public LineSource
{
public:
    using LineSource::LineSource;

    void start() override
    {
        m_running = true;
        ++starts;
        emit stateChanged(QStringLiteral("fake: listening"));
    }
    void stop() override
    {
        if (!m_running)
            return;
        m_running = false;
        ++stops;
        if (!pending.isEmpty())
            send(pending);
        pending.clear();
        emit stateChanged(QString());
    }
    bool isRunning() const override { return m_running; }

    // Through the station log, when the source has one, as a real source's lines go.
    void send(const QString &line) { send(QStringList{line}); }
    void send(const QStringList &lines) { deliver(lines, {utcNow(), std::nullopt, "fake", {}}); }
    // As a real source times them: the sound card, fldigi.
    void send(const QStringList &lines, const LineTime &time) { deliver(lines, time); }
    void fail(const QString &message) { emit failed(message); }

    QString pending; // what stop() hands out as the last line
    int starts = 0;
    int stops = 0;

private:
    bool m_running = false;
};

} // namespace vostrel::fixtures
