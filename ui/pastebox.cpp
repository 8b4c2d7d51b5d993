#include "pastebox.h"

#include <QDropEvent>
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
    // keeps every character and marks the user's line breaks as paragraph ends.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1String("\r\n"));
    return text.toUtf8();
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
