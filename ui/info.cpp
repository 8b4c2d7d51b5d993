#include "info.h"

Info::Info(QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Info")); // TODO: layout and load step
}
