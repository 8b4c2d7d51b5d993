#pragma once

#include "audiodecoder.h"
#include "audioinput.h"
#include "lineassembler.h"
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
// converts it to mono samples, decodes them and cuts the text into lines.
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
    void lineReady(const QString &line);
    void stateReady(const QString &state);
    void failed(const QString &message);

private:
    void readAudio();
    void reportState();
    void fail(const QString &message);
    void hand(const std::vector<std::string> &lines);

    AudioInputFactory m_inputFactory;
    AudioDecoderFactory m_decoderFactory;
    std::unique_ptr<AudioInput> m_input;
    QIODevice *m_device = nullptr;
    std::unique_ptr<SampleConverter> m_converter;
    std::unique_ptr<AudioDecoder> m_decoder;
    // Pauses are measured on the audio's own clock, so a busy machine that
    // decodes late never cuts a frame that was sent without a pause.
    LineAssembler m_lines{LineAssembler::Pauses::FromText};
    double m_audioSeconds = 0.0;
    double m_sampleRate = 1.0;
    QTimer *m_stateTimer = nullptr;
};

} // namespace vostrel
