#pragma once

#include "linesource.h"

#include <QAudioDevice>

#include <memory>

namespace vostrel {

// Listens to an audio input and decodes the CW it hears, off the
// user-interface thread, into lines.
class SoundCardSource : public LineSource
{
    Q_OBJECT

public:
    explicit SoundCardSource(const QAudioDevice &device, QObject *parent = nullptr);
    ~SoundCardSource() override;

    void start() override;
    void stop() override;
    bool isRunning() const override;

private:
    QAudioDevice m_device;
    bool m_running = false;
};

} // namespace vostrel
