/*
 * Shows pasted text in a plain-text box, with a strip at its left that marks what became of each
 * line. The text leaves through textCrLf(), which also notes where Shift+Enter breaks fall; the
 * results come in through setLineChecks() and are looked up by line number. Painting, clicks and
 * tooltips walk the lines in view with forEachVisibleLine(). Their line numbers rest on the breaks
 * noted last, so after an edit textCrLf() has to run before the numbers fit the text again.
 */
#include "pastebox.h"

#include "linemargin.h"

#include <QDropEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>

using vostrel::LineCheck;
using vostrel::LineMark;

namespace {

// Subtle on the box's grey (240, 240, 240).
const QColor kMarginBack(228, 228, 228);
const QColor kNumber(96, 96, 96);
const QColor kNotShown(165, 165, 165);
const QColor kShownBack(196, 214, 240);
const QColor kShownNumber(0, 40, 120);
const QColor kShownLine(222, 231, 245);
const QColor kNearMiss(190, 80, 0);
const QColor kNearMissLine(247, 231, 205);
constexpr int kPad = 3;
// Column for the "!" at the right of the frame number. marginWidth() reserves it and paintMargin()
// draws in it, so both must use the same value.
constexpr int kMarkWidth = 8;

bool isNearMiss(LineMark mark)
{
    // The marks that get a "!" in the margin, a tinted line and a note in the tooltip.
    return mark == LineMark::WrongLength || mark == LineMark::WrongMarker
           || mark == LineMark::BadField;
}

int digitsOf(int n)
{
    // Starts at 1 so that 0 still takes one digit; 1234 is divided three times, to 123, 12 and 1,
    // and gives 4.
    int digits = 1;
    for (; n >= 10; n /= 10)
        ++digits;
    return digits;
}

} // namespace

PasteBox::PasteBox(QWidget *parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setAcceptDrops(false);

    // Created before updateMarginWidth() runs, which sets its geometry.
    m_margin = new LineMargin(this);
    // When the text scrolls by dy, the strip's pixels move by the same amount; otherwise just the
    // band that changed is repainted.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect &rect, int dy) {
        if (dy != 0)
            m_margin->scroll(0, dy);
        else
            m_margin->update(0, rect.y(), m_margin->width(), rect.height());
    });
    updateMarginWidth();
}

QByteArray PasteBox::textCrLf() const
{
    // toPlainText() would turn non-breaking spaces into blanks; the raw text
    // keeps every character and marks the user's line breaks as paragraph ends
    // (U+2029) or line separators (U+2028). Those become CR LF in one pass, in place:
    // the box may hold megabytes and this runs at every keystroke.
    QByteArray text = document()->toRawText().toUtf8();
    m_breakBlocks.clear();
    int block = 0;
    // A break takes three bytes in UTF-8 and two as CR LF, so out never overtakes in and no unread
    // byte is overwritten. With U+2029 between a and b, five bytes become four.
    char *out = text.data();
    const char *in = text.constData();
    const char *const end = in + text.size();
    while (in < end) {
        // U+2029 (a line break typed or pasted) and U+2028 (Shift+Enter) both end a line.
        if (end - in >= 3 && in[0] == '\xE2' && in[1] == '\x80'
            && (in[2] == '\xA9' || in[2] == '\xA8')) {
            // U+2029 ends a text block, while U+2028 stays inside one, so its block number is
            // stored once per break. The list comes out in ascending order, which the binary
            // search in firstLineOfBlock() needs.
            if (in[2] == '\xA9')
                ++block;
            else
                m_breakBlocks.push_back(block);
            *out++ = '\r';
            *out++ = '\n';
            in += 3;
        } else {
            *out++ = *in++;
        }
    }
    text.truncate(out - text.constData());
    return text;
}

// Adds the lines in a single edit block, so they form one change and one undo step, then puts back
// the user's selection and scroll position.
void PasteBox::appendLines(const QStringList &lines)
{
    const QTextCursor user = textCursor();
    const int anchor = user.anchor();
    const int position = user.position();
    const int across = horizontalScrollBar()->value();
    const int down = verticalScrollBar()->value();

    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.beginEditBlock();
    // A Shift+Enter line break at the very end counts as a line end too.
    const QString last = end.block().text();
    // After a last line "abc" the new text starts in a new block; after an empty last line it
    // fills that line, so no blank line is left between.
    if (!last.isEmpty() && !last.endsWith(QChar(QChar::LineSeparator)))
        end.insertBlock();
    end.insertText(lines.join(QLatin1Char('\n'))); // each '\n' starts a block
    end.endEditBlock();

    // A cursor at the end would have moved along with the new text.
    if (textCursor().anchor() != anchor || textCursor().position() != position) {
        QTextCursor restored(document());
        // Anchor first, then position, so a selection made backwards keeps its direction.
        restored.setPosition(anchor);
        restored.setPosition(position, QTextCursor::KeepAnchor);
        setTextCursor(restored);
    }
    // Comes last, to undo any scrolling caused by the insertion or by setting the cursor.
    horizontalScrollBar()->setValue(across);
    verticalScrollBar()->setValue(down);
}

// Entry i belongs to line i, counted from 0. Frames numbered above shownFrames are struck out in
// the margin and do not react to clicks.
void PasteBox::setLineChecks(std::vector<LineCheck> checks, int shownFrames)
{
    m_checks = std::move(checks);
    m_shownFrames = shownFrames;
    updateMarginWidth();
    viewport()->update();
    m_margin->update();
}

void PasteBox::setCurrentFrame(int frame)
{
    if (frame == m_currentFrame)
        return;
    m_currentFrame = frame;
    viewport()->update();
    m_margin->update();
}

int PasteBox::marginWidth() const
{
    return fontMetrics().horizontalAdvance(QString(m_marginDigits, QLatin1Char('9'))) + kMarkWidth
           + 2 * kPad;
}

void PasteBox::updateMarginWidth()
{
    // Room for four digits at least, so the text does not shift while frames come and go.
    int largest = 0;
    // Takes the last numbered line's frame as the largest, which holds while frame numbers rise
    // down the text, and so usually stops after a few steps.
    for (auto it = m_checks.rbegin(); it != m_checks.rend(); ++it) {
        if (it->frame > 0) {
            largest = it->frame;
            break;
        }
    }
    m_marginDigits = std::max(4, digitsOf(largest));
    const int width = marginWidth();
    // New margins resize the viewport, which leads back here through resizeEvent(); setting them
    // only when the width differs ends that loop.
    if (viewportMargins().left() != width)
        setViewportMargins(width, 0, 0, 0);
    // The strip gets the viewport's top and height, so a y in one is the same y in the other.
    // paintMargin() and marginClicked() rely on this.
    const QRect cr = contentsRect();
    m_margin->setGeometry(cr.left(), cr.top(), width, viewport()->height());
}

int PasteBox::firstLineOfBlock(int blockNumber) const
{
    return blockNumber
           + static_cast<int>(
               std::lower_bound(m_breakBlocks.begin(), m_breakBlocks.end(), blockNumber)
               - m_breakBlocks.begin());
}

const LineCheck *PasteBox::checkOf(int line) const
{
    // The text can have more lines than the checks last set, so callers must test for null.
    return line >= 0 && static_cast<size_t>(line) < m_checks.size()
               ? &m_checks[static_cast<size_t>(line)]
               : nullptr;
}

// Visits the lines in view, top to bottom, until visit gives false.
template<typename Visit>
void PasteBox::forEachVisibleLine(Visit visit) const
{
    const QPointF offset = contentOffset();
    const int height = viewport()->height();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF box = blockBoundingGeometry(block).translated(offset);
        // Blocks run downwards, so the first one below the viewport ends the walk, and a long text
        // costs no more than the part in view.
        if (box.top() > height)
            return;
        const QTextLayout *layout = block.layout();
        if (!block.isVisible() || !layout)
            continue;
        // With wrapping off, a block is split only at U+2028, so layout line j is text line first
        // + j. Wrapped lines would shift the numbers away from the checks.
        const int first = firstLineOfBlock(block.blockNumber());
        for (int j = 0; j < layout->lineCount(); ++j) {
            const QTextLine textLine = layout->lineAt(j);
            const QRectF rect(0, box.top() + textLine.y(), viewport()->width(), textLine.height());
            if (!visit(VisibleLine{first + j, rect, block, j}))
                return;
        }
    }
}

PasteBox::VisibleLine PasteBox::lineAt(int y) const
{
    VisibleLine found;
    forEachVisibleLine([&found, y](const VisibleLine &at) {
        // The top edge belongs to the line and the bottom edge does not, so a y on the border of
        // two lines finds the lower one.
        if (y < at.rect.top() || y >= at.rect.bottom())
            return true;
        found = at;
        return false;
    });
    return found;
}

QString PasteBox::lineText(const VisibleLine &at) const
{
    return at.block.text().section(QChar::LineSeparator, at.lineInBlock, at.lineInBlock);
}

QString PasteBox::noteOf(const VisibleLine &at) const
{
    const LineCheck *check = checkOf(at.line);
    if (!check)
        return {};
    QStringList notes;
    if (isNearMiss(check->mark)) {
        // The check keeps no text, so the note is worked out from the line's current text when
        // asked for.
        const QByteArray text = lineText(at).toUtf8();
        notes << QString::fromStdString(vostrel::lineNote(
            std::string_view(text.constData(), static_cast<size_t>(text.size()))));
    }
    if (check->frame > m_shownFrames)
        notes << QStringLiteral("Frame %1 is not shown: only the first %2 frames are")
                     .arg(check->frame)
                     .arg(m_shownFrames);
    return notes.join(QLatin1Char('\n'));
}

QString PasteBox::marginLabel(int line) const
{
    // Gives as text what paintMargin() draws: "12" for frame 12, "!" added for a near miss, or an
    // empty string.
    const LineCheck *check = checkOf(line);
    if (!check)
        return {};
    QString label = check->frame > 0 ? QString::number(check->frame) : QString();
    if (isNearMiss(check->mark))
        label += QLatin1Char('!');
    return label;
}

QString PasteBox::lineTip(int line) const
{
    QString tip;
    // Searches only the lines in view; a line scrolled out of sight gives an empty tip.
    forEachVisibleLine([&](const VisibleLine &at) {
        if (at.line != line)
            return true;
        tip = noteOf(at);
        return false;
    });
    return tip;
}

void PasteBox::paintEvent(QPaintEvent *event)
{
    {
        // Line backgrounds first; the text is drawn over them.
        QPainter painter(viewport());
        // A near miss takes precedence over the current frame. The test for a positive frame keeps
        // lines without one from matching a current frame of 0. The enclosing braces end this
        // painter before the base class paints on the same viewport.
        forEachVisibleLine([&](const VisibleLine &at) {
            const LineCheck *check = checkOf(at.line);
            if (check && isNearMiss(check->mark))
                painter.fillRect(at.rect, kNearMissLine);
            else if (check && check->frame > 0 && check->frame == m_currentFrame)
                painter.fillRect(at.rect, kShownLine);
            return true;
        });
    }
    QPlainTextEdit::paintEvent(event);
}

void PasteBox::paintMargin(QPaintEvent *event)
{
    QPainter painter(m_margin);
    painter.fillRect(event->rect(), kMarginBack);
    // Numbers end here, right-aligned, and the "!" is centred in the kMarkWidth + kPad pixels that
    // remain. In a strip 42 wide that is 42 - 3 - 8 = 31, leaving 11.
    const int numberRight = m_margin->width() - kPad - kMarkWidth;
    const QFont regular = font();
    QFont bold = regular;
    bold.setBold(true);
    QFont struck = regular;
    struck.setStrikeOut(true);
    forEachVisibleLine([&](const VisibleLine &at) {
        const LineCheck *check = checkOf(at.line);
        if (!check)
            return true;
        const QRectF rect(0, at.rect.top(), m_margin->width(), at.rect.height());
        if (check->frame > 0) {
            // A frame is highlighted as current only if it is also shown, so a struck-out number
            // never gets the highlight.
            const bool shown = check->frame <= m_shownFrames;
            const bool current = shown && check->frame == m_currentFrame;
            if (current)
                painter.fillRect(rect, kShownBack);
            painter.setFont(current ? bold : shown ? regular : struck);
            painter.setPen(current ? kShownNumber : shown ? kNumber : kNotShown);
            painter.drawText(QRectF(0, rect.top(), numberRight, rect.height()),
                             Qt::AlignRight | Qt::AlignVCenter, QString::number(check->frame));
        }
        if (isNearMiss(check->mark)) {
            painter.setFont(bold);
            painter.setPen(kNearMiss);
            painter.drawText(QRectF(numberRight, rect.top(), kMarkWidth + kPad, rect.height()),
                             Qt::AlignCenter, QStringLiteral("!"));
        }
        return true;
    });
}

void PasteBox::marginClicked(int y)
{
    // A click below the last line, or on a line without a shown frame, emits nothing.
    const LineCheck *check = checkOf(lineAt(y).line);
    // Frames beyond the store cannot be shown.
    if (check && check->frame > 0 && check->frame <= m_shownFrames)
        emit frameClicked(check->frame);
}

QString PasteBox::marginTip(int line) const
{
    QString tip;
    forEachVisibleLine([&](const VisibleLine &at) {
        if (at.line != line)
            return true;
        tip = marginTipOf(at);
        return false;
    });
    return tip;
}

QString PasteBox::marginTipOf(const VisibleLine &at) const
{
    const LineCheck *check = checkOf(at.line);
    QStringList tip;
    if (check && check->frame > 0 && check->frame <= m_shownFrames) {
        // The time is optional: with no function set, or an empty answer from it, the tip names
        // the frame alone.
        const QString when = m_frameTime ? m_frameTime(check->frame) : QString();
        tip << (when.isEmpty() ? QStringLiteral("Frame %1: click to show it").arg(check->frame)
                               : QStringLiteral("Frame %1 \u00B7 %2: click to show it")
                                     .arg(check->frame)
                                     .arg(when));
    }
    if (const QString note = noteOf(at); !note.isEmpty())
        tip << note;
    return tip.join(QLatin1Char('\n'));
}

void PasteBox::marginToolTip(QHelpEvent *event)
{
    const QString tip = marginTipOf(lineAt(event->pos().y()));
    // Hiding matters when the mouse moves from a line with a tip to one without, where the old tip
    // would otherwise stay up.
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPos(), tip, m_margin);
}

bool PasteBox::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // Handled here only if the line has a note; otherwise the event goes on to the base class.
        if (const QString note = noteOf(lineAt(help->pos().y())); !note.isEmpty()) {
            QToolTip::showText(help->globalPos(), note, viewport());
            return true;
        }
    }
    return QPlainTextEdit::viewportEvent(event); // the box's own tooltip elsewhere
}

void PasteBox::resizeEvent(QResizeEvent *event)
{
    // The base class goes first; the strip then takes its height from the viewport.
    QPlainTextEdit::resizeEvent(event);
    updateMarginWidth();
}

void PasteBox::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateMarginWidth();
}

void PasteBox::dragEnterEvent(QDragEnterEvent *event)
{
    // Not passed to the base class, which could accept the drag and insert its text; the two
    // handlers below do the same.
    event->ignore();
}

void PasteBox::dragMoveEvent(QDragMoveEvent *event)
{
    event->ignore();
}

void PasteBox::dropEvent(QDropEvent *event)
{
    event->ignore();
}
