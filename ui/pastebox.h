#pragma once

#include "linecheck.h"

#include <QByteArray>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextBlock>

#include <functional>
#include <vector>

class LineMargin;
class QHelpEvent;

// The paste box. Lines never wrap, dropped text is refused (only typing and
// pasting change the box), and its text is handed out as the user's lines
// joined with CR LF, whatever line ends the clipboard held.
//
// A narrow margin inside the box shows what became of each line, as the
// window hands it over: the frame number of a frame line, the frame shown,
// near misses (with the reason as tooltip) and frames beyond the store. A
// click on a frame number asks for that frame.
class PasteBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit PasteBox(QWidget *parent = nullptr);

    // UTF-8, lines joined with CR LF; every other character exactly as typed.
    QByteArray textCrLf() const;

    // Adds lines at the end of the text, the first on a line of its own, all as
    // one undo step and one change. The user's text cursor, selection and view
    // stay where they were.
    void appendLines(const QStringList &lines);

    // One check per line of textCrLf(); frames above shownFrames are not shown.
    void setLineChecks(std::vector<vostrel::LineCheck> checks, int shownFrames);
    void setCurrentFrame(int frame);

    const std::vector<vostrel::LineCheck> &lineChecks() const { return m_checks; }
    int currentFrame() const { return m_currentFrame; }
    int marginWidth() const;
    LineMargin *margin() const { return m_margin; }
    // What the margin writes beside a line (0-based, as in lineChecks()); empty for none.
    QString marginLabel(int line) const;
    // The tooltip of a line over its text; empty when the box's own tooltip applies.
    QString lineTip(int line) const;
    // The margin's tooltip beside a line (0-based); empty for none.
    QString marginTip(int line) const;
    // When and from where a frame was received, for its margin tooltip; asked
    // only as the tooltip shows, so typing costs nothing.
    void setFrameTime(std::function<QString(int frame)> frameTime)
    {
        m_frameTime = std::move(frameTime);
    }

signals:
    void frameClicked(int frame);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    friend class LineMargin;

    struct VisibleLine
    {
        int line = -1; // index into m_checks' lines, -1 when there is none
        QRectF rect;   // in viewport coordinates
        QTextBlock block;
        int lineInBlock = 0;
    };

    void paintMargin(QPaintEvent *event);
    void marginClicked(int y);
    void marginToolTip(QHelpEvent *event);
    void updateMarginWidth();
    int firstLineOfBlock(int blockNumber) const;
    template<typename Visit>
    void forEachVisibleLine(Visit visit) const;
    VisibleLine lineAt(int y) const;
    QString lineText(const VisibleLine &at) const;
    QString noteOf(const VisibleLine &at) const;
    QString marginTipOf(const VisibleLine &at) const;
    const vostrel::LineCheck *checkOf(int line) const;

    LineMargin *m_margin = nullptr;
    std::function<QString(int frame)> m_frameTime;
    std::vector<vostrel::LineCheck> m_checks;
    int m_shownFrames = 0;
    int m_currentFrame = 0;
    int m_marginDigits = 4;
    // Block numbers of the Shift+Enter line breaks inside paragraphs, one entry per break,
    // noted while the text is read so a mark finds its line without another pass.
    mutable std::vector<int> m_breakBlocks;
};
