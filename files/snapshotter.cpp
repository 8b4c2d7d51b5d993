#include "snapshotter.h"

#include <QImage>

namespace vostrel {

Snapshotter::Snapshotter(QObject *parent)
    : QObject(parent)
{
}

Snapshotter::~Snapshotter() = default;

void Snapshotter::take(const QImage &, const QString &)
{
    // TODO
}

} // namespace vostrel
