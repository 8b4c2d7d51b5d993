#pragma once

#include <QScrollBar>

#include <cstdint>

// The frame scroll bar. It keeps its own 16-bit minimum, maximum and position,
// so the minimum stays 1 while the maximum drops below it (a paste without
// frames), and a new maximum that moves the position raises Change() before
// setMax() returns. While the user drags the thumb nothing changes until it is
// released.
class FrameScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    explicit FrameScrollBar(QWidget *parent = nullptr);

    std::int16_t Min() const { return m_min; }
    std::int16_t Max() const { return m_max; }
    std::int16_t Value() const { return m_value; }

    void setMax(std::int16_t max);
    void setValue16(std::int16_t value);

signals:
    void Change();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void apply();
    void onValueChanged(int value);

    std::int16_t m_min = 1;
    std::int16_t m_max = 32767;
    std::int16_t m_value = 1;
    bool m_applying = false;
};
