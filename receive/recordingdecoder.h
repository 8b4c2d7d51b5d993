#pragma once

#include "audiodecoder.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <thread>

namespace vostrel {

// Decodes a recording (WAV, FLAC, OGG) into text off the user-interface
// thread: progress as it goes, a prompt cancel, and at the end the decoded
// lines joined with CR LF, or a message saying why the file could not be read.
class RecordingDecoder : public QObject
{
    Q_OBJECT

public:
    explicit RecordingDecoder(QObject *parent = nullptr);
    explicit RecordingDecoder(AudioDecoderFactory decoder, QObject *parent = nullptr);
    // Cancels a decoding still running and waits for it.
    ~RecordingDecoder() override;

    // Starts decoding path; one recording at a time.
    void start(const QString &path);
    // Stops soon; cancelled() follows.
    void cancel();
    bool isRunning() const { return m_thread.joinable(); }

signals:
    void progress(int percent);
    void finished(const QString &text);
    // "<path> is not a readable recording: <reason>"
    void failed(const QString &message);
    void cancelled();

private:
    void run(const QString &path);
    void join();

    AudioDecoderFactory m_decoderFactory;
    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
};

} // namespace vostrel
