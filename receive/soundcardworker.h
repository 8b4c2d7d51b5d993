#pragma once

#include "audioinput.h"
#include "audiolines.h"
#include "sampleconverter.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QIODevice;
class QTimer;

namespace vostrel {

// The state text of a listening sound card, from what the decoder has found.
QString soundCardStateText(const cw::DecoderStatus &status);
// What a station log's time line tells of the signal: "812 Hz 22 wpm 14 dB";
// empty while searching.
std::string soundCardDetails(const cw::DecoderStatus &status);

// The sound-card source's work, on its own thread: reads the audio input,
// converts it to mono samples and turns them into lines (AudioLines).
class SoundCardWorker : public QObject
{
    Q_OBJECT

public:
    // utcNow: the UTC clock (ms since 1970), read as the input starts.
    SoundCardWorker(AudioInputFactory input, AudioDecoderFactory decoder,
                    std::function<std::int64_t()> utcNow);
    ~SoundCardWorker() override;

    // Both run on the worker's thread.
    void start();
    // Ends the reception: the input stops, the decoder decides what is
    // pending, and the text still waiting comes out as a last line.
    void stop();

signals:
    // endS: where the line's last character ended, seconds of audio since
    // the input started.
    // details: soundCardDetails() as the line ended.
    void lineReady(const QString &line, double endS, const QString &details);
    // The input runs from utcMs on: the lines' ends count from there.
    void inputStarted(qint64 utcMs);
    void stateReady(const QString &state);
    void failed(const QString &message);

private:
    void readAudio();
    void reportState();
    void fail(const QString &message);
    void hand();

    AudioInputFactory m_inputFactory;
    AudioDecoderFactory m_decoderFactory;
    std::function<std::int64_t()> m_utcNow;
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
