#include "pastebox.h"

#include <QDropEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

PasteBox::PasteBox(QWidget *parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setAcceptDrops(false);
}

QByteArray PasteBox::textCrLf() const
{
    // toPlainText() would turn non-breaking spaces into blanks; the raw text
    // keeps every character and marks the user's line breaks as paragraph ends
    // (U+2029) or line separators (U+2028). Those become CR LF in one pass, in place:
    // the box may hold megabytes and this runs at every keystroke.
    QByteArray text = document()->toRawText().toUtf8();
    char *out = text.data();
    const char *in = text.constData();
    const char *const end = in + text.size();
    while (in < end) {
        // U+2029 (a line break typed or pasted) and U+2028 (Shift+Enter) both end a line.
        if (end - in >= 3 && in[0] == '\xE2' && in[1] == '\x80'
            && (in[2] == '\xA9' || in[2] == '\xA8')) {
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

void PasteBox::appendLine(const QString &line)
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
    if (!last.isEmpty() && !last.endsWith(QChar(QChar::LineSeparator)))
        end.insertBlock();
    end.insertText(line);
    end.endEditBlock();

    // A cursor at the end would have moved along with the new text.
    if (textCursor().anchor() != anchor || textCursor().position() != position) {
        QTextCursor restored(document());
        restored.setPosition(anchor);
        restored.setPosition(position, QTextCursor::KeepAnchor);
        setTextCursor(restored);
    }
    horizontalScrollBar()->setValue(across);
    verticalScrollBar()->setValue(down);
}

void PasteBox::dragEnterEvent(QDragEnterEvent *event)
{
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
