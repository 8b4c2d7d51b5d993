#pragma once

#include "audiodecoder.h"
#include "backgroundtask.h"

#include <QObject>
#include <QString>

namespace vostrel {

// Decodes a recording (WAV, FLAC, OGG) into text off the user-interface
// thread: progress as it goes, a prompt cancel, and at the end the decoded
// lines joined with CR LF, each after its time line (the offset of its end,
// and its UTC time when the file's name tells the start), or a message
// saying why the file could not be read.
class RecordingDecoder : public QObject
{
    Q_OBJECT

public:
    explicit RecordingDecoder(QObject *parent = nullptr);
    explicit RecordingDecoder(AudioDecoderFactory decoder, QObject *parent = nullptr);
    // A decoding still running is cancelled, not waited for.
    ~RecordingDecoder() override = default;

    // Starts decoding path; one recording at a time.
    void start(const QString &path);
    // cancelled() follows at once; the decoding stops soon after.
    void cancel();
    bool isRunning() const { return m_task->isRunning(); }

signals:
    void progress(int percent);
    void finished(const QString &text);
    // "<path> is not a readable recording: <reason>"
    void failed(const QString &message);
    void cancelled();

private:
    // On the task's thread, which may outlive the object: it touches nothing of
    // it but in the outcome.
    BackgroundTask::Outcome run(const QString &path, const AudioDecoderFactory &decoderFactory,
                                BackgroundTask::Job &job);

    AudioDecoderFactory m_decoderFactory;
    BackgroundTask *m_task = nullptr;
};

} // namespace vostrel
