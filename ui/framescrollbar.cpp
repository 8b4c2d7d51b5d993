#include "framescrollbar.h"

#include <QKeyEvent>

#include <algorithm>

FrameScrollBar::FrameScrollBar(QWidget *parent) : QScrollBar(Qt::Horizontal, parent)
{
    setSingleStep(1);
    setPageStep(1); // a click beside the thumb moves by one frame as well
    setTracking(false);
    setFocusPolicy(Qt::StrongFocus); // keyboard users step through the frames too
    apply();
    connect(this, &QScrollBar::valueChanged, this, &FrameScrollBar::onValueChanged);
}

void FrameScrollBar::setMax(std::int16_t max)
{
    m_max = max;
    // An empty range (maximum below minimum) parks the position at the minimum.
    const std::int16_t position = m_max >= m_min ? std::clamp(m_value, m_min, m_max) : m_min;
    const bool moved = position != m_value;
    m_value = position;
    apply();
    if (moved)
        emit Change();
}

void FrameScrollBar::setValue16(std::int16_t value)
{
    if (m_max < m_min)
        return;
    value = std::clamp(value, m_min, m_max);
    if (value == m_value)
        return;
    m_value = value;
    apply();
    emit Change();
}

void FrameScrollBar::keyPressEvent(QKeyEvent *event)
{
    // QScrollBar ignores the arrow keys; a focused frame bar takes them like any slider.
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        triggerAction(SliderSingleStepSub);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        triggerAction(SliderSingleStepAdd);
        break;
    case Qt::Key_PageUp:
        triggerAction(SliderPageStepSub);
        break;
    case Qt::Key_PageDown:
        triggerAction(SliderPageStepAdd);
        break;
    case Qt::Key_Home:
        triggerAction(SliderToMinimum);
        break;
    case Qt::Key_End:
        triggerAction(SliderToMaximum);
        break;
    default:
        QScrollBar::keyPressEvent(event);
        return;
    }
    event->accept();
}

void FrameScrollBar::apply()
{
    m_applying = true;
    if (m_max >= m_min) {
        setRange(m_min, m_max);
        setValue(m_value);
        setEnabled(true);
    } else {
        setRange(m_min, m_min);
        setValue(m_min);
        setEnabled(false);
    }
    m_applying = false;
}

void FrameScrollBar::onValueChanged(int value)
{
    if (m_applying || value == m_value)
        return;
    m_value = static_cast<std::int16_t>(value);
    emit Change();
}
