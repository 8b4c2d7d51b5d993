#pragma once

#include "audiodecoder.h"
#include "audioinput.h"
#include "linesource.h"

#include <QAudioDevice>

#include <memory>

class QMediaDevices;
class QThread;

namespace vostrel {

class SoundCardWorker;

// Listens to an audio input and decodes the CW it hears, off the
// user-interface thread, into lines. A fault (no input, the input fails or
// vanishes) stops the listening: what arrived until then still comes out as
// lines, then failed() says what happened.
class SoundCardSource : public LineSource
{
    Q_OBJECT

public:
    explicit SoundCardSource(const QAudioDevice &device, QObject *parent = nullptr);
    // Any audio input and decoder: the tests feed generated audio through
    // the same path as a device's.
    SoundCardSource(const QString &name, AudioInputFactory input, AudioDecoderFactory decoder,
                    QObject *parent = nullptr);
    ~SoundCardSource() override;

    void start() override;
    void stop() override;
    bool isRunning() const override;

    QString inputName() const { return m_name; }

private:
    void halt();
    void fail(const QString &message);
    void checkDeviceStillThere();
    void take(const QString &line, double endS, const QString &details);

    QString m_name;
    QAudioDevice m_device;
    AudioInputFactory m_inputFactory;
    AudioDecoderFactory m_decoderFactory;
    QMediaDevices *m_devices = nullptr; // watches for the device vanishing
    QThread *m_thread = nullptr;
    SoundCardWorker *m_worker = nullptr;
    qint64 m_startUtcMs = 0; // when the input started
};

} // namespace vostrel
