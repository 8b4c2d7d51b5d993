#include "form1.h"

#include "appfonts.h"
#include "artwork.h"
#include "backgroundtask.h"
#include "channels.h"
#include "channelstats.h"
#include "chartcontrol.h"
#include "exportfile.h"
#include "fldigisource.h"
#include "framescrollbar.h"
#include "info.h"
#include "linecheck.h"
#include "optionbutton.h"
#include "pastebox.h"
#include "pastefile.h"
#include "recordingdecoder.h"
#include "report.h"
#include "reportfile.h"
#include "settingsfile.h"
#include "snapshotnames.h"
#include "snapshotter.h"
#include "soundcardsource.h"
#include "stationlog.h"
#include "twips.h"
#include "valuetext.h"
#include "widgetcolours.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMediaDevices>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextCursor>
#include <QTimer>

#include <limits>
#include <utility>

using vostrel::fromTwips;
using vostrel::kChannelCount;
using vostrel::kChannels;
using vostrel::setColour;
using vostrel::twipsRect;

namespace {

const QColor kWindowGrey(240, 240, 240);
const QColor kCaptionGrey(128, 128, 128);
const QColor kUnitGrey(64, 64, 64);
const QColor kBoxWhite(255, 255, 255);
const QColor kBoxYellow(255, 255, 192);

// Cells of the value grid (twips, inside Frame1), in channel order 1..13.
// Channel 13 ends row 4 and channel 12 stands alone in row 5.
constexpr std::array<QPoint, kChannelCount> kGridCell{{
    {12240, 5040}, // channel 0: off-screen, on the window itself rather than in the frame
    {120, 360},
    {3720, 360},
    {7320, 360},
    {120, 600},
    {3720, 600},
    {7320, 600},
    {120, 840},
    {3720, 840},
    {7320, 840},
    {120, 1080},
    {3720, 1080},
    {120, 1320},
    {7320, 1080},
}};

QString qs(const std::string &s)
{
    return QString::fromStdString(s);
}

} // namespace

Form1::Form1(const QString &programFolder, QWidget *parent)
    : QMainWindow(parent)
    , m_programFolder(programFolder)
    , m_decimalSeparator(QLocale().decimalPoint().toStdString())
    , m_openDialog([](QWidget *parent, const QString &folder) {
        return QFileDialog::getOpenFileName(
            parent, QStringLiteral("Open"), folder,
            QStringLiteral("Text files (*.txt *.log);;All files (*)"));
    })
    , m_saveDialog([](QWidget *parent, const QString &folder) {
        return QFileDialog::getSaveFileName(parent, QStringLiteral("Export CSV"), folder,
                                            QStringLiteral("CSV files (*.csv);;All files (*)"));
    })
    , m_recordingDialog([](QWidget *parent, const QString &folder) {
        return QFileDialog::getOpenFileName(
            parent, QStringLiteral("Open recording"), folder,
            QStringLiteral("Recordings (*.wav *.flac *.ogg *.oga);;All files (*)"));
    })
    , m_stationLogDialog([](QWidget *parent, const QString &folder) {
        return QFileDialog::getOpenFileName(parent, QStringLiteral("Open station log"), folder,
                                            QStringLiteral("Station logs (*.txt);;All files (*)"));
    })
    , m_stationLog(std::make_shared<vostrel::StationLog>(vostrel::stationLogFolder()))
    , m_dialogFolder(QDir::homePath())
{
    vostrel::installFontSubstitutes();
    setWindowTitle(QStringLiteral("Vostrel (QX9QX)"));
    setWindowIcon(vostrel::windowIcon());
    setFont(vostrel::defaultFont());
    setColour(this, QPalette::Window, kWindowGrey);
    // A close box and a minimise button, no maximise button; the size is fixed.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
                   | Qt::CustomizeWindowHint);

    buildControls();
    buildMenus();
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    m_snapshotter = new vostrel::Snapshotter(this);
    connect(m_snapshotter, &vostrel::Snapshotter::status, Label2, &QLabel::setText);
    connect(m_snapshotter, &vostrel::Snapshotter::converterMissing, this, [this] {
        auto *box
            = new QMessageBox(QMessageBox::Information, QStringLiteral("Error"),
                              QStringLiteral("nconvert.exe not found"), QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });

    m_opening = new vostrel::BackgroundTask(this);
    m_opening->setObjectName(QStringLiteral("OpenTask"));
    connect(m_opening, &vostrel::BackgroundTask::progress, this, [this](int percent) {
        Label2->setText(QStringLiteral("%1 %2 %").arg(m_openingStatus).arg(percent));
    });
    m_exporting = new vostrel::BackgroundTask(this);
    m_exporting->setObjectName(QStringLiteral("ExportTask"));

    m_chooseInput = [this](const QList<QAudioDevice> &inputs, const QByteArray &lastId) {
        return chooseInputDialog(inputs, lastId);
    };
    m_audioInputs = [] { return QMediaDevices::audioInputs(); };

    Form_Load();
    Text3->setFocus();
}

Form1::~Form1()
{
    if (m_source) {
        m_source->disconnect(this); // the controls are going; the source ends with the window
        m_source->stop();
    }
    delete m_info; // the information window has no owner; do not leave it behind
    // Work still running off this thread (decoding, reading, writing) is
    // cancelled with its task, a child of the window; nothing waits for it.
}

void Form1::buildControls()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(fromTwips(11400), fromTwips(8265));
    client->setAutoFillBackground(true);
    setCentralWidget(client);
    const QFont regular = vostrel::defaultFont();

    Text3 = new PasteBox(client);
    Text3->setObjectName(QStringLiteral("Text3"));
    Text3->setGeometry(twipsRect(120, 120, 11175, 1095));
    Text3->setFont(vostrel::uiFont(QStringLiteral("Courier New"), 9));
    setColour(Text3, QPalette::Base, kWindowGrey);
    Text3->setToolTip(QStringLiteral("copy and paste the telemetry here - one record per line"));
    Text3->setAccessibleName(QStringLiteral("Telemetry paste box"));
    connect(Text3, &QPlainTextEdit::textChanged, this, &Form1::Text3_Change);
    connect(Text3, &PasteBox::frameClicked, this, &Form1::Text3_FrameClick);
    Text3->setFrameTime([this](int frame) { return frameTime(frame); });

    Frame1 = new QGroupBox(QStringLiteral("Telemetry"), client);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(twipsRect(120, 1320, 11175, 1695));
    Frame1->setFont(vostrel::uiFont(QStringLiteral("MS Sans Serif"), 8.25, true));
    setColour(Frame1, QPalette::WindowText, kCaptionGrey);

    Label1 = new QLabel(Frame1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(twipsRect(8520, 240, 2415, 255));
    Label1->setFont(vostrel::uiFont(QStringLiteral("MS Sans Serif"), 12, true));
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setColour(Label1, QPalette::WindowText, QColor(128, 0, 128));

    for (int k = 0; k < kChannelCount; ++k) {
        // Channel 0 lies off-screen on the window itself, a group of its own.
        QWidget *container = k == 0 ? client : static_cast<QWidget *>(Frame1);
        const QPoint at = kGridCell[static_cast<size_t>(k)];
        const QString name = QString::fromUtf8(kChannels[k].name.data(),
                                               static_cast<qsizetype>(kChannels[k].name.size()));

        auto *option = new OptionButton(k, name, container);
        option->setObjectName(QStringLiteral("Option1_%1").arg(k));
        option->setGeometry(twipsRect(at.x(), at.y(), 2415, 255));
        option->setFont(regular);
        setColour(option, QPalette::WindowText, Qt::black);
        connect(option, &OptionButton::Click, this, &Form1::Option1_Click);
        Option1[static_cast<size_t>(k)] = option;

        auto *value = new QLineEdit(container);
        value->setObjectName(QStringLiteral("Text2_%1").arg(k));
        value->setGeometry(twipsRect(at.x() + 2520, at.y(), 615, 285));
        value->setFont(regular);
        value->setReadOnly(true);
        value->setAccessibleName(name);
        setColour(value, QPalette::Base, kWindowGrey);
        setColour(value, QPalette::Text, Qt::black);
        Text2[static_cast<size_t>(k)] = value;

        const int unitWidth = k == 9 || k == 10 ? 375 : 255;
        auto *unit = new QLabel(QString::fromUtf8(kChannels[k].unit.data(),
                                                  static_cast<qsizetype>(kChannels[k].unit.size())),
                                container);
        unit->setObjectName(QStringLiteral("Label3_%1").arg(k));
        unit->setGeometry(twipsRect(at.x() + 3240, at.y(), unitWidth, 255));
        unit->setFont(regular);
        setColour(unit, QPalette::WindowText, kUnitGrey);
        Label3[static_cast<size_t>(k)] = unit;

        if (k == 0) {
            // Off-screen controls are never reached by the tab key.
            option->setFocusPolicy(Qt::NoFocus);
            value->setFocusPolicy(Qt::NoFocus);
        }
    }

    Frame3 = new QGroupBox(QStringLiteral("Chart"), client);
    Frame3->setObjectName(QStringLiteral("Frame3"));
    Frame3->setGeometry(twipsRect(120, 3120, 11175, 4575));
    Frame3->setFont(vostrel::uiFont(QStringLiteral("MS Sans Serif"), 8.25, true));
    setColour(Frame3, QPalette::WindowText, kCaptionGrey);

    MSChart1 = new ChartControl(Frame3);
    MSChart1->setObjectName(QStringLiteral("MSChart1"));
    MSChart1->setRowTime([this](int row) { return frameTime(row); }); // row r charts frame r
    MSChart1->setGeometry(twipsRect(120, 240, 10935, 4215));
    MSChart1->setFont(regular);
    MSChart1->setToolTip(QStringLiteral("graphical value"));
    MSChart1->setDecimalSeparator(qs(m_decimalSeparator));
    connect(MSChart1, &ChartControl::pointClicked, this, &Form1::MSChart1_PointClick);

    Command1 = new QPushButton(QStringLiteral("S"), client);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(twipsRect(120, 7800, 495, 255));
    Command1->setFont(regular);
    Command1->setAccessibleName(QStringLiteral("Save a snapshot of the window"));
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);

    Label2 = new QLabel(client);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(twipsRect(840, 7800, 6735, 255));
    Label2->setFont(regular);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setColour(Label2, QPalette::WindowText, kCaptionGrey);

    Text4 = new QLineEdit(client);
    Text4->setObjectName(QStringLiteral("Text4"));
    Text4->setGeometry(twipsRect(9360, 7800, 735, 285));
    Text4->setFont(regular);
    Text4->setFrame(false);
    Text4->setAccessibleName(QStringLiteral("Frame counter"));
    setColour(Text4, QPalette::Base, kWindowGrey);

    HScroll1 = new FrameScrollBar(client);
    HScroll1->setObjectName(QStringLiteral("HScroll1"));
    HScroll1->setGeometry(twipsRect(10200, 7800, 1095, 375));
    HScroll1->setAccessibleName(QStringLiteral("Frame"));
    connect(HScroll1, &FrameScrollBar::Change, this, &Form1::HScroll1_Change);

    Text1 = new QLineEdit(QStringLiteral("Text1"), client);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(twipsRect(12240, 5520, 3135, 375));
    Text1->setFont(regular);
    Text1->setFocusPolicy(Qt::NoFocus);
    Text1->setMaxLength(
        std::numeric_limits<int>::max()); // a frame line may hold any number of blanks
}

void Form1::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("MnuFile"));
    MnuFileOpen = file->addAction(QStringLiteral("Open…"));
    MnuFileOpen->setObjectName(QStringLiteral("MnuFileOpen"));
    connect(MnuFileOpen, &QAction::triggered, this, &Form1::MnuFileOpen_Click);
    MnuFileOpenRecording = file->addAction(QStringLiteral("Open recording…"));
    MnuFileOpenRecording->setObjectName(QStringLiteral("MnuFileOpenRecording"));
    connect(MnuFileOpenRecording, &QAction::triggered, this, &Form1::MnuFileOpenRecording_Click);
    MnuFileOpenStationLog = file->addAction(QStringLiteral("Open station log…"));
    MnuFileOpenStationLog->setObjectName(QStringLiteral("MnuFileOpenStationLog"));
    connect(MnuFileOpenStationLog, &QAction::triggered, this, &Form1::MnuFileOpenStationLog_Click);
    MnuFileExit = file->addAction(QStringLiteral("Exit"));
    MnuFileExit->setObjectName(QStringLiteral("MnuFileExit"));
    connect(MnuFileExit, &QAction::triggered, this, &Form1::MnuFileExit_Click);

    QMenu *tlm = menuBar()->addMenu(QStringLiteral("TLMFile"));
    tlm->setObjectName(QStringLiteral("MnuTLMFile"));
    MnuWriteTextfile = tlm->addAction(QStringLiteral("Write Textfile"));
    MnuWriteTextfile->setObjectName(QStringLiteral("MnuWriteTextfile"));
    connect(MnuWriteTextfile, &QAction::triggered, this, &Form1::MnuWriteTextfile_Click);
    MnuExportCsv = tlm->addAction(QStringLiteral("Export CSV…"));
    MnuExportCsv->setObjectName(QStringLiteral("MnuExportCsv"));
    connect(MnuExportCsv, &QAction::triggered, this, &Form1::MnuExportCsv_Click);

    QMenu *receive = menuBar()->addMenu(QStringLiteral("Receive"));
    receive->setObjectName(QStringLiteral("MnuReceive"));
    MnuListen = receive->addAction(QStringLiteral("Listen to sound card"));
    MnuListen->setObjectName(QStringLiteral("MnuListen"));
    MnuListen->setCheckable(true);
    connect(MnuListen, &QAction::triggered, this, &Form1::MnuListen_Click);
    MnuFldigi = receive->addAction(QStringLiteral("Take text from fldigi"));
    MnuFldigi->setObjectName(QStringLiteral("MnuFldigi"));
    MnuFldigi->setCheckable(true);
    connect(MnuFldigi, &QAction::triggered, this, &Form1::MnuFldigi_Click);

    // The reception's state sits in the menu bar's free right-hand corner, so
    // no control moves or lies under it.
    LabelReceive = new QLabel(menuBar());
    LabelReceive->setObjectName(QStringLiteral("LabelReceive"));
    LabelReceive->setFont(vostrel::defaultFont());
    LabelReceive->setContentsMargins(0, 0, 6, 0);
    setColour(LabelReceive, QPalette::WindowText, kUnitGrey);
    LabelReceive->setAccessibleName(QStringLiteral("Reception state"));
    menuBar()->setCornerWidget(LabelReceive, Qt::TopRightCorner);
    LabelReceive->hide();

    // A top-level item that acts by itself, without a menu below it.
    MnuInfo = menuBar()->addAction(QStringLiteral("Info"));
    MnuInfo->setObjectName(QStringLiteral("MnuInfo"));
    connect(MnuInfo, &QAction::triggered, this, &Form1::MnuInfo_Click);
}

// Runs once, before the window is first shown: settings, then the snapshot buffer.
void Form1::Form_Load()
{
    m_module.ConfigPath = vostrel::settingsPath(m_programFolder);
    const vostrel::Settings settings = vostrel::readSettingsFile(m_programFolder);
    m_module.ImagePath = settings.imagePath;
    m_module.FldigiHost = settings.fldigiHost;
    m_module.FldigiPort = settings.fldigiPort;
    Command1->setVisible(settings.screenshotButton);
    Picture2 = QImage(centralWidget()->size(), QImage::Format_RGB32);
}

void Form1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

void Form1::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        Form_Resize(); // minimise and restore count as resizes
}

void Form1::Form_Resize()
{
    // The buffer always covers the client area.
    if (Picture2.size() != centralWidget()->size())
        Picture2 = QImage(centralWidget()->size(), QImage::Format_RGB32);
}

QString Form1::valueText(double value) const
{
    return qs(vostrel::valueText(value, m_decimalSeparator));
}

void Form1::Text3_Change()
{
    if (!m_loadText.isEmpty())
        return; // a file is being loaded: the processing runs once, when it is in
    // A receiver's line follows the frames when the bar stood on the last one.
    const bool received = m_appendingReceived;
    const bool follow = received
                        && (m_module.store->FrameCount() == 0
                            || HScroll1->Value() == m_module.store->FrameCount());
    const QByteArray text = Text3->textCrLf();
    const std::string_view lines(text.constData(), static_cast<size_t>(text.size()));
    std::vector<vostrel::LineCheck> checks;
    const vostrel::FrameStore::PasteResult result = m_module.store->ProcessPaste(lines, checks);
    const std::int16_t frames = m_module.store->FrameCount();
    Text3->setLineChecks(std::move(checks), frames);

    HScroll1->setMax(frames); // may run HScroll1_Change when the position has to move
    Text4->setText(qs(vostrel::counterText(HScroll1->Value(), HScroll1->Max())));
    const QString onlyFirst = QStringLiteral("Only the first 1000 frames are shown");
    if (result.frameLines > vostrel::FrameStore::kCapacity)
        Label2->setText(onlyFirst);
    else if (Label2->text() == onlyFirst)
        Label2->clear(); // every frame line is shown again; other messages stay

    if (HScroll1->Max() > 0) {
        if (follow)
            HScroll1->setValue16(HScroll1->Max());
        Option1_Click(received ? m_chartedChannel : vostrel::kDefaultChartChannel);
        HScroll1_Change();
    }
}

void Form1::HScroll1_Change()
{
    const int position = HScroll1->Value();
    Text4->setText(qs(vostrel::counterText(position, m_module.store->FrameCount())));
    Text3->setCurrentFrame(position);
    // Before the first paste the bar runs past the store: such positions show nothing.
    if (position > 0 && position <= vostrel::FrameStore::kCapacity)
        ShowFrame(position);
}

void Form1::Text3_FrameClick(int frame)
{
    HScroll1->setValue16(static_cast<std::int16_t>(frame)); // raises Change as a user's move does
}

void Form1::MSChart1_PointClick(int row)
{
    HScroll1->setValue16(static_cast<std::int16_t>(row)); // row r charts frame r
}

void Form1::ShowFrame(int n)
{
    const vostrel::FrameRecord &record = m_module.store->Frames(n);
    for (int k = 1; k < kChannelCount; ++k)
        Text2[static_cast<size_t>(k)]->setText(valueText(record.Value[static_cast<size_t>(k)]));
    Text1->setText(qs(record.Raw));
}

void Form1::Option1_Click(int index)
{
    m_chartedChannel = index;
    for (QLineEdit *box : Text2)
        setColour(box, QPalette::Base, kBoxWhite);
    setColour(Text2[static_cast<size_t>(index)], QPalette::Base, kBoxYellow);
    for (OptionButton *option : Option1) {
        if (option->index() != index)
            option->unmark();
    }
    ChartChannel(index);
    HScroll1_Change();
}

void Form1::ChartChannel(int c)
{
    Frame3->setTitle(Option1[static_cast<size_t>(c)]->text());
    const std::int16_t rows = m_module.store->FrameCount();
    if (rows <= 0)
        return;
    const std::string_view unit = kChannels[static_cast<size_t>(c)].unit;
    MSChart1->setUnit(QString::fromUtf8(unit.data(), static_cast<qsizetype>(unit.size())));
    MSChart1->setSummary(qs(vostrel::channelStatsText(vostrel::channelStats(*m_module.store, c),
                                                      unit, m_decimalSeparator)));
    MSChart1->setRowCount(rows);
    for (std::int16_t r = 1; r <= rows; ++r) {
        MSChart1->setRow(r);
        MSChart1->setColumn(1);
        MSChart1->setData(m_module.store->Frames(r).Value[static_cast<size_t>(c)]);
        MSChart1->setRowLabel(QString::number(r));
    }
}

void Form1::MnuWriteTextfile_Click()
{
    std::array<vostrel::ReportRow, kChannelCount> rows;
    for (size_t k = 0; k < rows.size(); ++k)
        rows[k] = {Option1[k]->text().toStdString(), Text2[k]->text().toStdString(),
                   Label3[k]->text().toStdString()};
    const QString path = vostrel::reportPath(m_programFolder);
    const bool written
        = vostrel::writeReportFile(path, vostrel::reportText(Text1->text().toStdString(), rows));
    Label2->setText(path
                    + (written ? QStringLiteral(" has been written")
                               : QStringLiteral(" could not be written")));
}

// Reads the file off the user-interface thread, the progress in the status
// line; its text replaces the paste box's. A file chosen while another is
// still being read takes its place.
void Form1::MnuFileOpen_Click()
{
    if (!m_loadText.isEmpty())
        return; // the file before is still going into the box
    const QString path = m_openDialog(this, m_dialogFolder);
    if (path.isEmpty())
        return;
    m_dialogFolder = QFileInfo(path).absolutePath();
    openPasteFile(path);
}

// The station log's folder, whatever folder File > Open… last used; the
// chosen log is opened as File > Open… opens a file.
void Form1::MnuFileOpenStationLog_Click()
{
    const QString path = m_stationLogDialog(this, qs(m_stationLog->folder()));
    if (!path.isEmpty())
        openPasteFile(path);
}

void Form1::openPasteFile(const QString &path)
{
    m_opening->cancel();
    m_openingStatus = QStringLiteral("Reading %1…").arg(path);
    Label2->setText(m_openingStatus);
    m_opening->start([this, path](vostrel::BackgroundTask::Job &job) {
        auto file = std::make_shared<vostrel::PasteFile>(
            vostrel::readPasteFile(path, [&job](int percent) {
                job.progress(percent);
                return !job.cancelled();
            }));
        return [this, path, file] { showOpenedFile(path, std::move(*file)); };
    });
}

void Form1::showOpenedFile(const QString &path, vostrel::PasteFile file)
{
    switch (file.status) {
    case vostrel::PasteFile::Status::Read:
        loadAsPaste(path, std::move(file.text));
        break;
    case vostrel::PasteFile::Status::Unreadable:
        Label2->setText(path + QStringLiteral(" could not be read"));
        break;
    case vostrel::PasteFile::Status::NotText:
        Label2->setText(path + QStringLiteral(" is not a text file"));
        break;
    case vostrel::PasteFile::Status::TooLarge:
        Label2->setText(path + QStringLiteral(" is larger than 64 MB"));
        break;
    case vostrel::PasteFile::Status::NotAFile:
        Label2->setText(path + QStringLiteral(" is a pipe or a device, not a file"));
        break;
    case vostrel::PasteFile::Status::Cancelled:
        break; // another file took its place
    }
}

// Writes the CSV off the user-interface thread, of the text as it stood when
// asked; an export asked for while one runs takes its place.
void Form1::MnuExportCsv_Click()
{
    const QString path = m_saveDialog(this, m_dialogFolder);
    if (path.isEmpty())
        return;
    m_dialogFolder = QFileInfo(path).absolutePath();
    m_exporting->cancel();
    Label2->setText(QStringLiteral("Writing %1…").arg(path));
    m_exporting->start([this, path, text = Text3->textCrLf()](vostrel::BackgroundTask::Job &job) {
        const bool written = vostrel::writeCsvExport(
            path, std::string_view(text.constData(), static_cast<size_t>(text.size())),
            [&job] { return !job.cancelled(); });
        return [this, path, written] {
            Label2->setText(path
                            + (written ? QStringLiteral(" has been written")
                                       : QStringLiteral(" could not be written")));
        };
    });
}

void Form1::Command1_Click()
{
    // Copy the client area as shown into the buffer, then save and convert it.
    {
        QPainter painter(&Picture2);
        painter.drawPixmap(Picture2.rect(), centralWidget()->grab());
    }
    const QDate today = m_today();
    const std::string path
        = vostrel::snapshotPath(m_module.ImagePath, today.year(), today.month(), today.day());
    m_snapshotter->take(Picture2, qs(path));
}

void Form1::MnuFileExit_Click()
{
    // Ends the program at once: both windows close, nothing is asked or saved.
    if (m_info)
        m_info->close();
    close();
    QCoreApplication::quit();
}

// As a paste over everything: one edit, undone with Ctrl+Z, one run of the processing.
void Form1::replaceAsPaste(const QString &text)
{
    QTextCursor cursor = Text3->textCursor();
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
    Text3->setTextCursor(cursor);
}

namespace {

// About 16,000 frame lines: each block keeps the window away from its events
// for a fraction of a second at most.
constexpr qsizetype kLoadBlock = 1 << 20;

} // namespace

// As a paste over everything, but a large text goes in a block at a time, each
// at its own turn of the event loop, so the window keeps answering. The blocks
// make one undo step, the processing runs once, at the end, and the box takes
// no typing meanwhile.
void Form1::loadAsPaste(const QString &path, QString text)
{
    Label2->clear(); // an earlier refusal no longer holds
    if (text.size() <= kLoadBlock) {
        replaceAsPaste(text);
        return;
    }
    m_loadPath = path;
    m_loadText = std::move(text);
    m_loadAt = 0;
    Text3->setReadOnly(true);
    loadNextBlock();
}

void Form1::loadNextBlock()
{
    const qsizetype size = m_loadText.size();
    // A block ends after a line end: a CR LF cut in two would make two lines.
    const qsizetype newline = m_loadText.indexOf(QLatin1Char('\n'), m_loadAt + kLoadBlock - 1);
    const qsizetype end = newline < 0 ? size : newline + 1;
    const QString block = m_loadText.mid(m_loadAt, end - m_loadAt);
    QTextCursor cursor(Text3->document());
    if (m_loadAt == 0) {
        cursor.beginEditBlock();
        cursor.select(QTextCursor::Document);
    } else {
        cursor.movePosition(QTextCursor::End);
        cursor.joinPreviousEditBlock();
    }
    m_loadAt = end;
    if (end < size) {
        cursor.insertText(block);
        cursor.endEditBlock();
        Label2->setText(
            QStringLiteral("Putting %1 into the box… %2 %").arg(m_loadPath).arg(end * 100 / size));
        QTimer::singleShot(0, this, &Form1::loadNextBlock);
        return;
    }
    // The last block: the text is let go before the processing reads the box.
    m_loadText = QString();
    Label2->clear();
    Text3->setReadOnly(false);
    cursor.insertText(block);
    cursor.endEditBlock(); // the one change the processing hears
    Text3->setTextCursor(cursor);
    AppendReceivedLines(std::exchange(m_heldReceived, {}));
}

// Decodes a recording off the user-interface thread; its text replaces the
// paste box's. Cancel or a file that is no recording leave the box as it was.
void Form1::MnuFileOpenRecording_Click()
{
    if (!m_loadText.isEmpty())
        return; // a file is still going into the box
    if (m_recording && m_recording->isRunning())
        return;
    const QString path = m_recordingDialog(this, m_dialogFolder);
    if (path.isEmpty())
        return;
    m_dialogFolder = QFileInfo(path).absolutePath();

    delete m_recording;
    m_recording = new vostrel::RecordingDecoder(m_audioDecoders, this);
    auto *progress
        = new QProgressDialog(QStringLiteral("Decoding %1…").arg(QFileInfo(path).fileName()),
                              QStringLiteral("Cancel"), 0, 100, this);
    // Progress goes to the bar, not to the dialog's setValue: a modal progress
    // dialog's setValue runs the event loop, where the dialog could be freed
    // under it. The bar is our own, so it is there to connect to.
    auto *bar = new QProgressBar;
    progress->setBar(bar);
    bar->setRange(0, 100);
    progress->setObjectName(QStringLiteral("RecordingProgress"));
    progress->setWindowTitle(QStringLiteral("Open recording"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    progress->setValue(0);

    const auto done = [progress] {
        progress->disconnect();
        progress->close();
    };
    connect(m_recording, &vostrel::RecordingDecoder::progress, bar, &QProgressBar::setValue);
    connect(progress, &QProgressDialog::canceled, m_recording, &vostrel::RecordingDecoder::cancel);
    connect(m_recording, &vostrel::RecordingDecoder::finished, this,
            [this, done, path](const QString &text) {
                done();
                if (text.isEmpty()) {
                    Label2->setText(QStringLiteral("No Morse code was heard in %1").arg(path));
                } else {
                    Label2->clear(); // an earlier refusal no longer holds
                    replaceAsPaste(text);
                }
            });
    connect(m_recording, &vostrel::RecordingDecoder::failed, this,
            [this, done](const QString &message) {
                done();
                Label2->setText(message);
            });
    connect(m_recording, &vostrel::RecordingDecoder::cancelled, this, [this, done, path] {
        done();
        Label2->setText(QStringLiteral("Opening %1 was cancelled").arg(path));
    });
    m_recording->start(path);
    progress->show();
}

void Form1::MnuInfo_Click()
{
    // A closed window is on its way out (deleted at the next event loop turn): open a new one.
    if (!m_info || m_info->isHidden()) {
        m_info = new Info; // no owner: either window may lie in front of the other
        m_info->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_info->show();
    m_info->raise();
    m_info->activateWindow();
}

Info *Form1::infoWindow() const
{
    return m_info;
}

void Form1::closeEvent(QCloseEvent *event)
{
    stopReceiving();
    QMainWindow::closeEvent(event);
}

void Form1::MnuListen_Click()
{
    if (!MnuListen->isChecked()) {
        stopReceiving();
        return;
    }
    const QList<QAudioDevice> inputs = m_audioInputs();
    if (inputs.isEmpty()) {
        MnuListen->setChecked(false);
        Label2->setText(QStringLiteral("No audio input found: connect the receiver's audio first"));
        return;
    }
    const std::optional<QAudioDevice> device = m_chooseInput(inputs, m_lastInputId);
    if (!device) {
        MnuListen->setChecked(false); // cancelled: whatever ran before goes on
        return;
    }
    m_lastInputId = device->id();
    receiveFrom(new vostrel::SoundCardSource(*device), MnuListen);
}

void Form1::MnuFldigi_Click()
{
    if (!MnuFldigi->isChecked()) {
        stopReceiving();
        return;
    }
    receiveFrom(new vostrel::FldigiSource(qs(m_module.FldigiHost), m_module.FldigiPort), MnuFldigi);
}

std::optional<QAudioDevice> Form1::chooseInputDialog(const QList<QAudioDevice> &inputs,
                                                     const QByteArray &lastId)
{
    QStringList names;
    int current = 0;
    for (const QAudioDevice &input : inputs) {
        if (input.id() == lastId || (lastId.isEmpty() && input.isDefault()))
            current = static_cast<int>(names.size());
        names << input.description();
    }
    bool ok = false;
    const QString name = QInputDialog::getItem(this, QStringLiteral("Listen to sound card"),
                                               QStringLiteral("Audio input with the receiver:"),
                                               names, current, false, &ok);
    const qsizetype at = names.indexOf(name);
    if (!ok || at < 0)
        return std::nullopt;
    return inputs.at(at);
}

void Form1::receiveFrom(vostrel::LineSource *source, QAction *item)
{
    stopReceiving();
    m_source = source;
    m_source->setParent(this);
    m_sourceItem = item;
    if (item)
        item->setChecked(true);
    // Each line after its time line: the box reads as the station log, and its
    // frames show their times.
    connect(m_source, &vostrel::LineSource::timedLinesReceived, this, &Form1::AppendReceivedLines);
    connect(m_source, &vostrel::LineSource::stateChanged, this, &Form1::showReceiveState);
    connect(m_source, &vostrel::LineSource::failed, this, &Form1::receiveFailed);
    connect(m_source, &vostrel::LineSource::logFailed, this, &Form1::stationLogFailed);
    m_source->setStationLog(m_stationLog);
    Label2->setText(QStringLiteral("Received lines are saved in %1")
                        .arg(qs(m_stationLog->pathOf(QDateTime::currentMSecsSinceEpoch()))));
    m_source->start();
}

void Form1::stopReceiving()
{
    if (!m_source)
        return;
    vostrel::LineSource *source = m_source;
    m_source = nullptr;
    source->stop(); // its last line still arrives
    source->disconnect(this);
    source->deleteLater(); // this may run inside one of its signals
    if (m_sourceItem)
        m_sourceItem->setChecked(false);
    m_sourceItem = nullptr;
    showReceiveState(QString());
}

void Form1::receiveFailed(const QString &message)
{
    Label2->setText(message);
    stopReceiving();
}

void Form1::stationLogFailed(const QString &reason)
{
    Label2->setText(
        reason.isEmpty()
            ? QStringLiteral("Received lines are saved again in %1").arg(qs(m_stationLog->folder()))
            : QStringLiteral("Received lines are not being saved: %1").arg(reason));
}

QString Form1::frameTime(int frame) const
{
    if (frame < 1 || frame > m_module.store->FrameCount())
        return {};
    return qs(vostrel::timeSummary(m_module.store->Frames(frame).Time));
}

void Form1::showReceiveState(const QString &state)
{
    // Long texts are cut short so the menus keep their room.
    const int room = width() / 2;
    LabelReceive->setText(LabelReceive->fontMetrics().elidedText(state, Qt::ElideRight, room));
    LabelReceive->setToolTip(state);
    LabelReceive->setVisible(!state.isEmpty());
    // The menu bar sizes its corner to the label only when the corner is set;
    // otherwise a longer text is clipped at the window's edge.
    menuBar()->setCornerWidget(LabelReceive, Qt::TopRightCorner);
}

void Form1::AppendReceivedLine(const QString &line)
{
    AppendReceivedLines({line});
}

void Form1::AppendReceivedLines(const QStringList &lines)
{
    if (!m_loadText.isEmpty()) {
        m_heldReceived += lines; // after the file, in their order
        return;
    }
    if (lines.isEmpty())
        return;
    m_appendingReceived = true;
    Text3->appendLines(lines);
    m_appendingReceived = false;
}
