#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;

// The information window: title, call sign, version line, contact details,
// notices, a picture and the disclaimer. It has no actions of its own.
// A dialog, so assistive technology announces it as one (a plain widget is a
// panel to them); it still shows like any window of its own: no owner, not modal.
class Info : public QDialog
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

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildControls();
    void Form_Load();
};
