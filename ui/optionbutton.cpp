/*
 * Reports user clicks with the button's index and lets the program clear a checked button.
 */
#include "optionbutton.h"

OptionButton::OptionButton(int index, const QString &caption, QWidget *parent)
    : QRadioButton(caption, parent), m_index(index)
{
    setAutoExclusive(true);
    connect(this, &QAbstractButton::clicked, this, [this] { emit Click(m_index); });
}

void OptionButton::unmark()
{
    if (!isChecked())
        return;
    const QSignalBlocker blocker(this); // no toggled(), and clicked() only comes from the user
    // While auto-exclusive, a group's checked button refuses setChecked(false).
    setAutoExclusive(false);
    setChecked(false);
    setAutoExclusive(true);
}
