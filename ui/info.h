#pragma once

#include <QWidget>

class QGroupBox;
class QLabel;

// The information window: title, call sign, version line, contact details,
// notices, a picture and the disclaimer. It has no actions of its own.
class Info : public QWidget
{
    Q_OBJECT

public:
    explicit Info(QWidget *parent = nullptr);
};
