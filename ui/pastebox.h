#pragma once

#include <QByteArray>
#include <QPlainTextEdit>

// The paste box. Lines never wrap, dropped text is refused (only typing and
// pasting change the box), and its text is handed out as the user's lines
// joined with CR LF, whatever line ends the clipboard held.
class PasteBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit PasteBox(QWidget *parent = nullptr);

    // UTF-8, lines joined with CR LF; every other character exactly as typed.
    QByteArray textCrLf() const;

    // Adds a line at the end of the text, on a line of its own, as one undo step.
    // The user's text cursor, selection and view stay where they were.
    void appendLine(const QString &line);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};
