#pragma once

#include "audioinput.h"
#include "audiolines.h"
#include "sampleconverter.h"

#include <QObject>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class QIODevice;
class QTimer;

namespace vostrel {

// The state text of a listening sound card, from what the decoder has found.
QString soundCardStateText(const cw::DecoderStatus &status);

// The sound-card source's work, on its own thread: reads the audio input,
// converts it to mono samples and turns them into lines (AudioLines).
class SoundCardWorker : public QObject
{
    Q_OBJECT

public:
    SoundCardWorker(AudioInputFactory input, AudioDecoderFactory decoder);
    ~SoundCardWorker() override;

    // Both run on the worker's thread.
    void start();
    // Ends the reception: the input stops, the decoder decides what is
    // pending, and the text still waiting comes out as a last line.
    void stop();

signals:
    // endS: where the line's last character ended, seconds of audio since
    // the input started.
    void lineReady(const QString &line, double endS);
    void stateReady(const QString &state);
    void failed(const QString &message);

private:
    void readAudio();
    void reportState();
    void fail(const QString &message);
    void hand();

    AudioInputFactory m_inputFactory;
    AudioDecoderFactory m_decoderFactory;
    std::unique_ptr<AudioInput> m_input;
    QIODevice *m_device = nullptr;
    std::unique_ptr<SampleConverter> m_converter;
    // Pauses are measured on the audio's own clock, so a busy machine that
    // decodes late never cuts a frame that was sent without a pause.
    std::unique_ptr<AudioLines> m_chain;
    std::vector<TimedLine> m_lines; // scratch
    QTimer *m_stateTimer = nullptr;
};

} // namespace vostrel
