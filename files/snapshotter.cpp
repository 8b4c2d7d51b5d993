#include "snapshotter.h"

#include "snapshotnames.h"

#include <QImage>
#include <QProcess>
#include <QSaveFile>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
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
    // A converter still running is neither stopped nor waited for: it finishes its work even
    // when the program ends (a QProcess kills its child when destroyed, so the object is let go
    // and deletes itself when the converter ends; at exit it is simply left behind). Its end
    // must not reach this half-destroyed object.
    const auto converters = findChildren<QProcess *>(Qt::FindDirectChildrenOnly);
    for (QProcess *converter : converters) {
        disconnect(converter, nullptr, this, nullptr);
        if (converter->state() == QProcess::NotRunning) {
            delete converter;
            continue;
        }
        converter->setParent(nullptr);
        connect(converter, &QProcess::finished, converter, &QObject::deleteLater);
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
#ifdef Q_OS_UNIX
    // A session of its own: a hang-up or interrupt that ends the program does not end it.
    converter->setChildProcessModifier([] { ::setsid(); });
#endif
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
