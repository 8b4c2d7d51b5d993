/*
 * Opens a QAudioSource on one device and hands out the QIODevice its bytes arrive on. start()
 * settles the format, so format() describes the bytes only after it has run. That QIODevice
 * belongs to the source and must not be used after stop(), which destroys the source.
 */
#include "deviceaudioinput.h"

#include <QAudioSource>

namespace vostrel {

DeviceAudioInput::DeviceAudioInput(const QAudioDevice &device, QObject *parent)
    : AudioInput(parent), m_device(device)
{
}

DeviceAudioInput::~DeviceAudioInput()
{
    stop();
}

QString DeviceAudioInput::faultText() const
{
    const QString name = m_device.description();
    // Without a source there is no error to ask for, and the fault counts as a failure to open.
    switch (m_source ? m_source->error() : QAudio::OpenError) {
    case QAudio::OpenError:
        return QStringLiteral("The audio input \"%1\" could not be opened").arg(name);
    case QAudio::IOError:
    case QAudio::FatalError:
        return QStringLiteral("The audio input \"%1\" stopped giving audio").arg(name);
    default:
        return QStringLiteral("The audio input \"%1\" failed").arg(name);
    }
}

QIODevice *DeviceAudioInput::start()
{
    if (m_device.isNull()) {
        m_error = QStringLiteral("No audio input to listen to");
        return nullptr;
    }
    QAudioFormat wanted = m_device.preferredFormat();
    wanted.setChannelCount(1);
    wanted.setSampleFormat(QAudioFormat::Float);
    // The fallback may have several channels or integer samples, so readers must go by format().
    m_format = m_device.isFormatSupported(wanted) ? wanted : m_device.preferredFormat();

    m_source = std::make_unique<QAudioSource>(m_device, m_format);
    // About a tenth of a second in the device's buffer keeps the latency low.
    m_source->setBufferSize(m_format.bytesForDuration(100000));
    connect(m_source.get(), &QAudioSource::stateChanged, this, &DeviceAudioInput::checkState);
    QIODevice *io = m_source->start();
    if (!io || m_source->error() != QAudio::NoError) {
        // The text is made before stop(), which drops the source that holds the error.
        m_error = faultText();
        stop();
        return nullptr;
    }
    return io;
}

void DeviceAudioInput::checkState()
{
    // Stopping by our own hand leaves no error; anything else is a fault.
    if (m_source && m_source->error() != QAudio::NoError) {
        m_error = faultText();
        emit failed(m_error);
    }
}

void DeviceAudioInput::stop()
{
    if (!m_source)
        return;
    // Disconnected first, because stopping changes the source's state and would call checkState()
    // again.
    m_source->disconnect(this);
    m_source->stop();
    m_source.reset();
}

} // namespace vostrel
