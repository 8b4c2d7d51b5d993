#include "snapshotter.h"

#include "snapshotnames.h"

#include <QImage>
#include <QProcess>
#include <QSaveFile>
#include <QStringList>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace vostrel {

namespace {

// Written to a temporary file and renamed, so the converter never meets half a picture
// and a failed save leaves an earlier file of that name as it was.
bool saveBmp(const QImage &image, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!image.save(&file, "BMP"))
        return false;
    return file.commit();
}

} // namespace

Snapshotter::Snapshotter(QObject *parent) : QObject(parent) {}

Snapshotter::~Snapshotter()
{
    // A converter still running is stopped, not waited for. It deletes the BMP only after a
    // finished conversion, so the BMP stays. Its end must not reach this half-destroyed object.
    const auto converters = findChildren<QProcess *>(Qt::FindDirectChildrenOnly);
    for (QProcess *converter : converters) {
        disconnect(converter, nullptr, this, nullptr);
        if (converter->state() != QProcess::NotRunning) {
            converter->kill();
            converter->waitForFinished();
        }
    }
}

void Snapshotter::take(const QImage &image, const QString &path)
{
    if (!saveBmp(image, path)) {
        emit status(path + QStringLiteral(" could not be saved"));
        return;
    }
    emit status(path + QStringLiteral(" saved"));

    const std::string bmpPath = path.toStdString();
    const QString pngPath = QString::fromStdString(convertedPath(bmpPath));
    QStringList arguments;
    for (const std::string &argument : converterArguments(bmpPath))
        arguments << QString::fromStdString(argument);

    // No shell: the path reaches the converter as one argument, whatever it holds.
    auto *converter = new QProcess(this);
    converter->setProgram(QString::fromUtf8(kConverterProgram.data(),
                                            static_cast<qsizetype>(kConverterProgram.size())));
    converter->setArguments(arguments);
    converter->setStandardOutputFile(QProcess::nullDevice());
    converter->setStandardErrorFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
    converter->setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *args) {
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = SW_SHOWMINIMIZED;
    });
#endif
    connect(converter, &QProcess::errorOccurred, this,
            [this, converter](QProcess::ProcessError error) {
                // Other errors (a crash) are followed by finished(), which reports them.
                if (error != QProcess::FailedToStart)
                    return;
                converter->deleteLater();
                emit converterMissing();
            });
    connect(converter, &QProcess::finished, this,
            [this, converter, path, pngPath](int exitCode, QProcess::ExitStatus exitStatus) {
                converter->deleteLater();
                if (exitStatus == QProcess::NormalExit && exitCode == 0)
                    emit status(pngPath + QStringLiteral(" converted and saved"));
                else
                    emit status(path + QStringLiteral(" could not be converted"));
            });
    converter->start();
}

} // namespace vostrel
