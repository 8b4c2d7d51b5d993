/*
 * Forwards the strip's painting, left clicks and tooltips to the paste box, which holds the line
 * data.
 */
#include "linemargin.h"

#include "pastebox.h"

#include <QHelpEvent>
#include <QMouseEvent>

LineMargin::LineMargin(PasteBox *box) : QWidget(box), m_box(box)
{
    setObjectName(QStringLiteral("LineMargin"));
    setAccessibleName(QStringLiteral("Frame numbers of the pasted lines"));
}

QSize LineMargin::sizeHint() const
{
    // Only the width counts; the box sets the height through setGeometry().
    return {m_box->marginWidth(), 0};
}

void LineMargin::paintEvent(QPaintEvent *event)
{
    m_box->paintMargin(event);
}

void LineMargin::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_box->marginClicked(event->position().toPoint().y());
    // Accepted for every button, so no press travels on to the box underneath.
    event->accept();
}

bool LineMargin::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        m_box->marginToolTip(static_cast<QHelpEvent *>(event));
        return true;
    }
    return QWidget::event(event);
}
