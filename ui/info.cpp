/*
 * Builds the white, fixed-size information window and fills in its texts. The constructor sets the
 * window's font, colours and size, then buildControls() creates the child widgets at fixed twip
 * positions, and Form_Load() writes the version line and the disclaimer into labels that were
 * created empty. That order matters, because Form_Load() writes through pointers that are null
 * until buildControls() has run. After construction the window changes nothing by itself; its one
 * event handler decides what keys do.
 */
#include "info.h"

#include "appfonts.h"
#include "artwork.h"
#include "report.h"
#include "twips.h"
#include "widgetcolours.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

using vostrel::fromTwips;
using vostrel::setColour;
using vostrel::twipsRect;

namespace {

const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);
const QColor kLinkBlue(0, 0, 255);
const QColor kDisclaimerGrey(128, 128, 128);

// Form_Load() joins both strings into one line: "Version 0.1", four spaces, then the date in
// parentheses.
const QString kVersion = QStringLiteral("0.1");
const QString kVersionDate = QStringLiteral("15 Nov 2016");

// One paragraph without line breaks: the pieces join into a single string, so each piece but the
// last ends in a space, and Label11 wraps the result to its own width.
const QString kDisclaimer = QStringLiteral(
    "THE SOFTWARE IS PROVIDED AS IT IS, WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED. "
    "THE DEVELOPERS DO NOT PROMISE THAT THE DECODED TELEMETRY VALUES ARE CORRECT, COMPLETE OR "
    "FIT FOR ANY PURPOSE, AND THEY ACCEPT NO LIABILITY FOR ANY LOSS OR DAMAGE, DIRECT OR "
    "INDIRECT, THAT ARISES FROM USING THE SOFTWARE OR FROM RELYING ON WHAT IT SHOWS. CHECK "
    "IMPORTANT READINGS AGAINST OTHER SOURCES. YOU USE THE SOFTWARE AT YOUR OWN RISK, AND THE "
    "ENTIRE RISK OF ITS QUALITY AND PERFORMANCE IS YOURS.");

void paintWhite(QWidget *w)
{
    // The palette colour alone would not show on a child widget, which lets its parent's
    // background through until autoFillBackground is set.
    setColour(w, QPalette::Window, kWhite);
    w->setAutoFillBackground(true);
}

} // namespace

Info::Info(QWidget *parent) : QDialog(parent)
{
    // main() does this as well; with the call repeated here, the window does not depend on main()
    // having run.
    vostrel::installFontSubstitutes();
    setObjectName(QStringLiteral("Info"));
    setWindowTitle(QStringLiteral("Info"));
    setWindowIcon(vostrel::windowIcon());
    // A close box only: no minimise or maximise button, and the size is fixed.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Fixed before the centring at the end, which reads rect() and would otherwise use a size that
    // still changes.
    setFixedSize(fromTwips(9675), fromTwips(4500));
    setFont(vostrel::defaultFont());
    paintWhite(this);
    setColour(this, QPalette::WindowText, kBlack);

    buildControls();
    Form_Load();

    // Shown without an owner, so it opens centred on the screen.
    if (const QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}

void Info::buildControls()
{
    // Labels keep their text at the top left and wrap within their own box.
    const auto label = [](QWidget *container, const QString &name, const QRect &rect,
                          const QFont &font, const QString &text = {}) {
        // The container becomes the Qt parent: it deletes the label, and rect is measured from the
        // container's own corner.
        auto *l = new QLabel(text, container);
        l->setObjectName(name);
        l->setGeometry(rect);
        l->setFont(font);
        // Without this, QLabel would guess the format and could read a text with tags as rich
        // text.
        l->setTextFormat(Qt::PlainText);
        l->setTextInteractionFlags(Qt::NoTextInteraction);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setWordWrap(true);
        paintWhite(l);
        return l;
    };
    const QFont regular = vostrel::defaultFont();
    const QFont title = vostrel::uiFont(QStringLiteral("MS Sans Serif"), 13.5);
    const QFont bold = vostrel::uiFont(QStringLiteral("MS Sans Serif"), 8.25, true);
    const QFont link = vostrel::uiFont(QStringLiteral("MS Sans Serif"), 8.25, false, true);

    Label1 = label(this, QStringLiteral("Label1"), twipsRect(120, 120, 4215, 375), title,
                   QStringLiteral("Vostrel"));
    // The length is passed along with the pointer, so the conversion does not need a terminating
    // zero.
    Label3 = label(this, QStringLiteral("Label3"), twipsRect(120, 600, 3255, 255), regular,
                   QString::fromUtf8(vostrel::kAuthorshipNotice.data(),
                                     static_cast<qsizetype>(vostrel::kAuthorshipNotice.size())));
    Label10 = label(this, QStringLiteral("Label10"), twipsRect(120, 840, 3255, 255), regular,
                    QStringLiteral("Copyright \u00A9 the Vostrel project"));
    Label8 = label(this, QStringLiteral("Label8"), twipsRect(120, 1080, 735, 255), bold,
                   QStringLiteral("QX9QX"));
    setColour(Label8, QPalette::WindowText, kBlack);

    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(twipsRect(120, 1440, 3375, 615));
    Frame1->setFont(regular);
    paintWhite(Frame1);
    // The style's own group box panel is tinted; this frame is plain white with a thin border.
    Frame1->setStyleSheet(
        QStringLiteral("QGroupBox { background-color: white; border: 1px solid rgb(160, 160, 160); "
                       "border-radius: 2px; margin: 0px; padding: 0px; }"));

    // A child of Frame1, so its position counts from the frame: 120, 240 here is 240, 1680 in the
    // window. Form_Load() supplies the text.
    Label2 = label(Frame1, QStringLiteral("Label2"), twipsRect(120, 240, 3135, 255), regular);
    // Replaces the left alignment that label() gives.
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    Label6 = label(this, QStringLiteral("Label6"), twipsRect(120, 2280, 855, 255), regular,
                   QStringLiteral("Homepage:"));
    // Styled as links, but they are plain text and a click does nothing.
    Label4 = label(this, QStringLiteral("Label4"), twipsRect(1080, 2280, 1815, 255), link,
                   QStringLiteral("vostrel.example.org"));
    setColour(Label4, QPalette::WindowText, kLinkBlue);
    Label7 = label(this, QStringLiteral("Label7"), twipsRect(120, 2520, 615, 255), regular,
                   QStringLiteral("e-mail:"));
    Label5 = label(this, QStringLiteral("Label5"), twipsRect(1080, 2520, 1815, 255), link,
                   QStringLiteral("vostrel@example.org"));
    setColour(Label5, QPalette::WindowText, kLinkBlue);

    // Made without label(), since it holds a picture and no text. The pixmap is not scaled, so
    // whatever exceeds the label's box is cut off.
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(twipsRect(4440, 0, 5250, 3165));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setPixmap(QPixmap::fromImage(vostrel::satellitePicture()));
    Image1->setAccessibleName(QStringLiteral("A small cube satellite above the Earth"));
    paintWhite(Image1);

    // Starts at 3240, just under the picture, which ends at 3165, and ends at 4455 of the window's
    // 4500. The box does not grow, so a longer disclaimer would be cut off at the bottom.
    Label11 = label(this, QStringLiteral("Label11"), twipsRect(120, 3240, 9495, 1215),
                    vostrel::uiFont(QStringLiteral("Arial"), 8.25));
    setColour(Label11, QPalette::WindowText, kDisclaimerGrey);
}

// Passing the event to QDialog::keyPressEvent() instead would bring back its reject() on Escape.
void Info::keyPressEvent(QKeyEvent *event)
{
    // Keys do what they do in any window: Escape does not close it as it would a dialog.
    QWidget::keyPressEvent(event); // NOLINT(bugprone-parent-virtual-call)
}

// Runs each time the window is built, before it is first shown.
void Info::Form_Load()
{
    Label2->setText(QStringLiteral("Version ") + kVersion + QStringLiteral("    (") + kVersionDate
                    + QStringLiteral(")"));
    Label11->setText(kDisclaimer);
}
