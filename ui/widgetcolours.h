#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace vostrel {

// Sets one colour role of a widget's palette, leaving the others as they are.
inline void setColour(QWidget *widget, QPalette::ColorRole role, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

} // namespace vostrel
