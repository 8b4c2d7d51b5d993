#pragma once

#include "audioinput.h"

#include <QAudioDevice>

#include <memory>

class QAudioSource;

namespace vostrel {

// An audio input of the system, through Qt Multimedia. Asks for mono float
// samples at the device's preferred rate, and takes what the device offers
// when it cannot give those.
class DeviceAudioInput : public AudioInput
{
    Q_OBJECT

public:
    explicit DeviceAudioInput(const QAudioDevice &device, QObject *parent = nullptr);
    ~DeviceAudioInput() override;

    QIODevice *start() override;
    void stop() override;
    QAudioFormat format() const override { return m_format; }
    QString errorString() const override { return m_error; }

private:
    void checkState();
    QString faultText() const;

    QAudioDevice m_device;
    QAudioFormat m_format;
    std::unique_ptr<QAudioSource> m_source;
    QString m_error;
};

} // namespace vostrel
