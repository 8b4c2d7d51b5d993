#pragma once

#include "module1.h"

#include <QDate>
#include <QImage>
#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <string>

class ChartControl;
class FrameScrollBar;
class Info;
class OptionButton;
class PasteBox;
class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vostrel {
class Snapshotter;
}

// The main window. Its slots only forward: they read controls, call the
// decoder and the file functions, and write controls.
class Form1 : public QMainWindow
{
    Q_OBJECT

public:
    // programFolder: where conf.ini is read and the report is written.
    explicit Form1(const QString &programFolder, QWidget *parent = nullptr);
    ~Form1() override;

    // Handlers, also called directly as the program's procedures.
    void Text3_Change();
    void HScroll1_Change();
    void Text3_FrameClick(int frame);
    void MSChart1_PointClick(int row);
    void Option1_Click(int index);
    void Command1_Click();
    void MnuFileExit_Click();
    void MnuWriteTextfile_Click();
    void MnuFileOpen_Click();
    void MnuExportCsv_Click();
    void MnuInfo_Click();

    // Today's date for snapshot names; tests fix it.
    void setToday(std::function<QDate()> today) { m_today = std::move(today); }

    // The file dialogs: given the folder to start in, they return the chosen
    // path, empty when the user cancels. Tests put their own in place.
    using FileDialog = std::function<QString(QWidget *parent, const QString &folder)>;
    void setOpenDialog(FileDialog dialog) { m_openDialog = std::move(dialog); }
    void setSaveDialog(FileDialog dialog) { m_saveDialog = std::move(dialog); }
    const QString &dialogFolder() const { return m_dialogFolder; }

    const Module1 &module() const { return m_module; }
    const QImage &snapshotBuffer() const { return Picture2; }
    Info *infoWindow() const;

    // Controls, by the names the program's procedures use.
    PasteBox *Text3 = nullptr;
    QGroupBox *Frame1 = nullptr;
    QLabel *Label1 = nullptr;
    std::array<OptionButton *, vostrel::kChannelCount> Option1{};
    std::array<QLineEdit *, vostrel::kChannelCount> Text2{};
    std::array<QLabel *, vostrel::kChannelCount> Label3{};
    QGroupBox *Frame3 = nullptr;
    ChartControl *MSChart1 = nullptr;
    QPushButton *Command1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *Text4 = nullptr;
    FrameScrollBar *HScroll1 = nullptr;
    QLineEdit *Text1 = nullptr;
    QAction *MnuFileExit = nullptr;
    QAction *MnuWriteTextfile = nullptr;
    QAction *MnuFileOpen = nullptr;
    QAction *MnuExportCsv = nullptr;
    QAction *MnuInfo = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildControls();
    void buildMenus();
    void Form_Load();
    void Form_Resize();
    void ShowFrame(int n);
    void ChartChannel(int c);
    QString valueText(double value) const;

    const QString m_programFolder;
    Module1 m_module;
    std::string m_decimalSeparator;
    QImage Picture2; // snapshot buffer, always the size of the client area
    QPointer<Info> m_info;
    vostrel::Snapshotter *m_snapshotter = nullptr;
    std::function<QDate()> m_today = [] { return QDate::currentDate(); };
    FileDialog m_openDialog;
    FileDialog m_saveDialog;
    QString m_dialogFolder; // where the last file dialog of this run ended
};
