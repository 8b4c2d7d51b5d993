#pragma once

#include <QRadioButton>

// An option button of a control array. Buttons with the same parent form one
// exclusive group for the user; the program can unmark a button, which a
// plain auto-exclusive QRadioButton refuses, and unmarking raises no Click.
class OptionButton : public QRadioButton
{
    Q_OBJECT

public:
    OptionButton(int index, const QString &caption, QWidget *parent);

    int index() const { return m_index; }
    void unmark();

signals:
    void Click(int index);

private:
    const int m_index;
};
