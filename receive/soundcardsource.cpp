#include "soundcardsource.h"

#include "deviceaudioinput.h"
#include "soundcardworker.h"

#include <QCoreApplication>
#include <QMediaDevices>
#include <QThread>

#include <cmath>

namespace vostrel {

SoundCardSource::SoundCardSource(const QAudioDevice &device, QObject *parent)
    : SoundCardSource(
        device.description(),
        [device]() -> std::unique_ptr<AudioInput> {
            return std::make_unique<DeviceAudioInput>(device);
        },
        cwDecoderFactory(cw::CwDecoder::Pace::Live), parent)
{
    m_device = device;
}

SoundCardSource::SoundCardSource(const QString &name, AudioInputFactory input,
                                 AudioDecoderFactory decoder, QObject *parent)
    : LineSource(parent)
    , m_name(name)
    , m_inputFactory(std::move(input))
    , m_decoderFactory(std::move(decoder))
{
}

SoundCardSource::~SoundCardSource()
{
    // Nobody listens any more (the window may be closing): end quietly.
    blockSignals(true);
    halt();
}

bool SoundCardSource::isRunning() const
{
    return m_thread != nullptr;
}

void SoundCardSource::start()
{
    if (m_thread)
        return;
    // Listening is no one-off piece of work as a BackgroundTask runs: the
    // input's readyRead and the state timer need an event loop of their own.
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("sound card"));
    m_worker = new SoundCardWorker(m_inputFactory, m_decoderFactory, [this] { return utcNow(); });
    connect(m_worker, &SoundCardWorker::inputStarted, this,
            [this](qint64 utcMs) { m_startUtcMs = utcMs; });
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::started, m_worker, &SoundCardWorker::start);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &SoundCardWorker::lineReady, this, &SoundCardSource::take);
    connect(m_worker, &SoundCardWorker::stateReady, this, &LineSource::stateChanged);
    connect(m_worker, &SoundCardWorker::failed, this, &SoundCardSource::fail);
    if (!m_device.isNull()) {
        m_devices = new QMediaDevices(this);
        connect(m_devices, &QMediaDevices::audioInputsChanged, this,
                &SoundCardSource::checkDeviceStillThere);
    }
    m_thread->start();
}

void SoundCardSource::stop()
{
    if (!m_thread)
        return;
    halt();
    emit stateChanged(QStringLiteral("Sound card: stopped"));
}

void SoundCardSource::halt()
{
    if (!m_thread)
        return;
    delete m_devices;
    m_devices = nullptr;
    QMetaObject::invokeMethod(m_worker, &SoundCardWorker::stop, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_worker = nullptr; // deleted on its thread as it finished
    // Hand out, in order, the lines the worker sent before it stopped.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void SoundCardSource::fail(const QString &message)
{
    if (!m_thread)
        return;
    halt();
    emit stateChanged(QStringLiteral("Sound card: stopped"));
    emit failed(message);
}

// A line ends where the audio's own sample count says, from the input's start.
void SoundCardSource::take(const QString &line, double endS, const QString &details)
{
    deliver({line},
            {utcAfter(m_startUtcMs, endS), std::nullopt, "sound card", details.toStdString()});
}

void SoundCardSource::checkDeviceStillThere()
{
    for (const QAudioDevice &input : QMediaDevices::audioInputs()) {
        if (input.id() == m_device.id())
            return;
    }
    fail(QStringLiteral("The audio input \"%1\" has gone; listening stopped").arg(m_name));
}

} // namespace vostrel
