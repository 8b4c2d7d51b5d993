#include "soundcardsource.h"

namespace vostrel {

// Placeholder until the audio path lands.
SoundCardSource::SoundCardSource(const QAudioDevice &device, QObject *parent)
    : LineSource(parent), m_device(device)
{
}

SoundCardSource::~SoundCardSource() = default;

void SoundCardSource::start()
{
    emit failed(QStringLiteral("Listening to the sound card is not available yet"));
}

void SoundCardSource::stop()
{
    m_running = false;
}

bool SoundCardSource::isRunning() const
{
    return m_running;
}

} // namespace vostrel
