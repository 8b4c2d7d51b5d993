#pragma once

#include <QWidget>

class PasteBox;

// The narrow strip at the left of the paste box that shows what became of each
// line. It owns no state: the box paints it and answers its clicks and tooltips.
class LineMargin : public QWidget
{
    Q_OBJECT

public:
    explicit LineMargin(PasteBox *box);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    PasteBox *m_box = nullptr;
};
