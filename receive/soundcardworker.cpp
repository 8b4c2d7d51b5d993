/*
 * Runs one reception from opening the audio input to its last line. start() builds the input, then
 * a converter for its format, then the line chain, each step needing the one before. From there
 * readyRead drives readAudio(), which pushes bytes through converter and chain into the scratch
 * list m_lines, and hand() emits and empties that list. A timer reports the decoder's state
 * alongside. A failure leaves the objects standing, since stop() drains and releases them.
 */
#include "soundcardworker.h"

#include <QIODevice>
#include <QTimer>

#include <cmath>

namespace vostrel {

namespace {

constexpr int kStateMs = 500; // the state display changes about twice a second
// Upper bound of one read: for 16-bit mono at 48 kHz, 65536 bytes are 32768 samples, about 0.7 s
// of audio.
constexpr qint64 kReadBytes = 64 * 1024;

} // namespace

QString soundCardStateText(const cw::DecoderStatus &status)
{
    if (!status.locked)
        return QStringLiteral("Sound card: searching");
    return QStringLiteral("Sound card: %1 Hz, %2 wpm, %3 dB")
        .arg(std::lround(status.toneHz))
        .arg(std::lround(status.wpm))
        .arg(std::lround(status.levelDb));
}

std::string soundCardDetails(const cw::DecoderStatus &status)
{
    if (!status.locked)
        return {};
    return std::to_string(std::lround(status.toneHz)) + " Hz "
           + std::to_string(std::lround(status.wpm)) + " wpm "
           + std::to_string(std::lround(status.levelDb)) + " dB";
}

SoundCardWorker::SoundCardWorker(AudioInputFactory input, AudioDecoderFactory decoder,
                                 std::function<std::int64_t()> utcNow)
    : m_inputFactory(std::move(input))
    , m_decoderFactory(std::move(decoder))
    , m_utcNow(std::move(utcNow))
    , m_stateTimer(new QTimer(this))
{
    m_stateTimer->setInterval(kStateMs);
    connect(m_stateTimer, &QTimer::timeout, this, &SoundCardWorker::reportState);
}

SoundCardWorker::~SoundCardWorker() = default;

void SoundCardWorker::start()
{
    m_input = m_inputFactory();
    m_device = m_input ? m_input->start() : nullptr;
    // Covers a factory that gave no input as well as an input that would not start; only the
    // second has an error text of its own.
    if (!m_device) {
        fail(m_input ? m_input->errorString() : QStringLiteral("No audio input to listen to"));
        return;
    }
    // Sent before the format is checked, so a refused format still follows an inputStarted().
    emit inputStarted(m_utcNow()); // the first sample's time, as near as the clock tells
    const QAudioFormat format = m_input->format();
    m_converter = std::make_unique<SampleConverter>(format);
    if (!m_converter->isSupported() || format.sampleRate() <= 0) {
        fail(QStringLiteral("The audio input gives audio in a form Vostrel cannot read"));
        return;
    }
    if (!decodableRate(format.sampleRate())) {
        fail(QStringLiteral("The audio input gives %1 samples a second; Vostrel decodes 8000 "
                            "to 192000")
                 .arg(format.sampleRate()));
        return;
    }
    m_chain = std::make_unique<AudioLines>(format.sampleRate(), m_decoderFactory);
    connect(m_input.get(), &AudioInput::failed, this, &SoundCardWorker::fail);
    connect(m_device, &QIODevice::readyRead, this, &SoundCardWorker::readAudio);
    m_stateTimer->start();
    reportState();
    readAudio(); // what arrived before the connection
}

void SoundCardWorker::readAudio()
{
    // After a refused format m_device is set but m_chain is not, and stop() still calls this.
    if (!m_device || !m_chain)
        return;
    for (;;) {
        const QByteArray bytes = m_device->read(kReadBytes);
        if (bytes.isEmpty())
            break;
        m_chain->process(m_converter->convert(bytes), m_lines);
        hand();
    }
}

void SoundCardWorker::reportState()
{
    if (m_chain)
        emit stateReady(soundCardStateText(m_chain->status()));
}

void SoundCardWorker::hand()
{
    // Read once after the whole block, so lines that end in the same block carry the same details.
    // It needs the chain, hence stop() calls hand() before releasing it.
    const QString details
        = m_lines.empty() ? QString() : QString::fromStdString(soundCardDetails(m_chain->status()));
    for (const TimedLine &line : m_lines) {
        emit lineReady(
            QString::fromUtf8(line.text.data(), static_cast<qsizetype>(line.text.size())),
            line.endS, details);
    }
    m_lines.clear();
}

void SoundCardWorker::fail(const QString &message)
{
    // The source stops the worker (which keeps what arrived) and reports.
    if (m_input)
        m_input->disconnect(this);
    emit failed(message);
}

void SoundCardWorker::stop()
{
    // The order matters: the device is drained while the chain can still take audio, and finish()
    // comes after the last sample. The cleared pointers make a second stop() do nothing.
    m_stateTimer->stop();
    if (m_device) {
        readAudio(); // what the device still holds
        m_device->disconnect(this);
        m_device = nullptr;
    }
    if (m_input)
        m_input->stop();
    if (m_chain) {
        m_chain->finish(m_lines);
        hand();
    }
    m_chain.reset();
    m_input.reset();
}

} // namespace vostrel
