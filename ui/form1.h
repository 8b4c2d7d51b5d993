#pragma once

#include "module1.h"

#include "audiodecoder.h"

#include <QAudioDevice>
#include <QDate>
#include <QImage>
#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <optional>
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
class BackgroundTask;
class RecordingDecoder;
class StationLog;
struct PasteFile;
class LineSource;
class Snapshotter;
} // namespace vostrel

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
    void MnuFileOpenRecording_Click();
    void MnuFileOpenStationLog_Click();
    void MnuExportCsv_Click();
    void MnuInfo_Click();
    void MnuListen_Click();
    void MnuFldigi_Click();

    // Receiving: takes the source (the window owns it from now on), stops the
    // one before and starts it; `item` is the menu item that shows it running.
    void receiveFrom(vostrel::LineSource *source, QAction *item = nullptr);
    // Stops the reception; the pending text still arrives as a last line.
    void stopReceiving();
    vostrel::LineSource *lineSource() const { return m_source; }
    // A line from a receiver: appended to the paste box, the user's channel stays charted.
    void AppendReceivedLine(const QString &line);
    // Lines a receiver completed together: appended as one edit, processed once.
    void AppendReceivedLines(const QStringList &lines);

    // Picks the sound card's input among the system's (lastId: the one picked
    // before in this run); nothing for a cancel. Tests replace the dialog.
    using InputChooser = std::function<std::optional<QAudioDevice>(
        const QList<QAudioDevice> &inputs, const QByteArray &lastId)>;
    void setInputChooser(InputChooser chooser) { m_chooseInput = std::move(chooser); }
    void setAudioInputs(std::function<QList<QAudioDevice>()> inputs)
    {
        m_audioInputs = std::move(inputs);
    }

    // Today's date for snapshot names; tests fix it.
    void setToday(std::function<QDate()> today) { m_today = std::move(today); }

    // The file dialogs: given the folder to start in, they return the chosen
    // path, empty when the user cancels. Tests put their own in place.
    using FileDialog = std::function<QString(QWidget *parent, const QString &folder)>;
    void setOpenDialog(FileDialog dialog) { m_openDialog = std::move(dialog); }
    void setSaveDialog(FileDialog dialog) { m_saveDialog = std::move(dialog); }
    void setRecordingDialog(FileDialog dialog) { m_recordingDialog = std::move(dialog); }
    void setStationLogDialog(FileDialog dialog) { m_stationLogDialog = std::move(dialog); }
    // Where received lines are saved; by default the user's data folder's.
    void setStationLog(std::shared_ptr<vostrel::StationLog> log) { m_stationLog = std::move(log); }
    const vostrel::StationLog &stationLog() const { return *m_stationLog; }
    // The decoder File > Open recording… uses; tests put a stand-in in place.
    void setAudioDecoderFactory(vostrel::AudioDecoderFactory factory)
    {
        m_audioDecoders = std::move(factory);
    }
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
    QAction *MnuFileOpenRecording = nullptr;
    QAction *MnuFileOpenStationLog = nullptr;
    QAction *MnuExportCsv = nullptr;
    QAction *MnuInfo = nullptr;
    QAction *MnuListen = nullptr;
    QAction *MnuFldigi = nullptr;
    QLabel *LabelReceive = nullptr; // the reception's state, in the menu bar's free corner

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void buildMenus();
    void Form_Load();
    void Form_Resize();
    void ShowFrame(int n);
    void ChartChannel(int c);
    QString valueText(double value) const;
    void replaceAsPaste(const QString &text);
    void showOpenedFile(const QString &path, vostrel::PasteFile file);
    void loadAsPaste(const QString &path, QString text);
    void loadNextBlock();
    void showReceiveState(const QString &state);
    void receiveFailed(const QString &message);
    void stationLogFailed(const QString &reason);
    void openPasteFile(const QString &path);
    QString frameTime(int frame) const;
    std::optional<QAudioDevice> chooseInputDialog(const QList<QAudioDevice> &inputs,
                                                  const QByteArray &lastId);

    const QString m_programFolder;
    Module1 m_module;
    std::string m_decimalSeparator;
    QImage Picture2; // snapshot buffer, always the size of the client area
    QPointer<Info> m_info;
    vostrel::Snapshotter *m_snapshotter = nullptr;
    std::function<QDate()> m_today = [] { return QDate::currentDate(); };
    int m_chartedChannel = vostrel::kDefaultChartChannel;
    bool m_appendingReceived = false;        // Text3_Change runs for a receiver's lines
    vostrel::LineSource *m_source = nullptr; // a child of the window
    QAction *m_sourceItem = nullptr;
    QByteArray m_lastInputId;
    InputChooser m_chooseInput;
    std::function<QList<QAudioDevice>()> m_audioInputs;
    FileDialog m_openDialog;
    FileDialog m_saveDialog;
    FileDialog m_recordingDialog;
    FileDialog m_stationLogDialog;
    std::shared_ptr<vostrel::StationLog> m_stationLog;
    QString m_dialogFolder; // where the last file dialog of this run ended
    vostrel::AudioDecoderFactory m_audioDecoders
        = vostrel::cwDecoderFactory(vostrel::cw::CwDecoder::Pace::Recording);
    vostrel::RecordingDecoder *m_recording = nullptr;
    vostrel::BackgroundTask *m_opening = nullptr; // File > Open…
    QString m_openingStatus;                      // "Reading <path>…"
    // A large opened file goes into the box a block at a time.
    QString m_loadPath;
    QString m_loadText; // empty when nothing is being loaded
    qsizetype m_loadAt = 0;
    QStringList m_heldReceived;                     // received while loading, appended after it
    vostrel::BackgroundTask *m_exporting = nullptr; // TLMFile > Export CSV…
};
