#pragma once

#include <QObject>
#include <QString>

class QImage;
class QProcess;

namespace vostrel {

// Saves a picture of the window as BMP and hands it to the external converter
// without waiting for it. Every outcome arrives as a status line text; a
// converter that cannot be started raises converterMissing() as well.
class Snapshotter : public QObject
{
    Q_OBJECT

public:
    explicit Snapshotter(QObject *parent = nullptr);
    ~Snapshotter() override;

    // Saves image as a BMP at path (replacing a file of that name), then starts the converter.
    void take(const QImage &image, const QString &path);

signals:
    void status(const QString &text);
    void converterMissing();
};

} // namespace vostrel
