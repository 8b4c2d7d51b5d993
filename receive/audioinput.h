#pragma once

#include <QAudioFormat>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;

namespace vostrel {

// Where the sound-card source reads its audio: an audio input of the system
// in the program, a buffer of generated audio in the tests. Made, started
// and used on the source's worker thread.
class AudioInput : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts the input: the device its bytes arrive on (readyRead), or
    // nullptr with errorString() saying why.
    virtual QIODevice *start() = 0;
    virtual void stop() = 0;
    // The format of the bytes, once started.
    virtual QAudioFormat format() const = 0;
    virtual QString errorString() const = 0;

signals:
    // The input stopped by itself (the device failed or vanished).
    void failed(const QString &message);
};

using AudioInputFactory = std::function<std::unique_ptr<AudioInput>()>;

} // namespace vostrel
