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

    // Controls, by their designer names.
    QLabel *Label1 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label10 = nullptr;
    QLabel *Label8 = nullptr;
    QGroupBox *Frame1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *Label11 = nullptr;

private:
    void buildControls();
    void Form_Load();
};
