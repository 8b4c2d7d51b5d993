/*
 * Starts the application, centres the main window on its screen and runs the event loop.
 */
#include "appfonts.h"
#include "form1.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vostrel"));
    QApplication::setDesktopFileName(QStringLiteral("vostrel"));
    vostrel::installFontSubstitutes();

    Form1 window(QCoreApplication::applicationDirPath());
    // Settles the size first, because the centring below works from the window's rect().
    window.adjustSize();
    if (const QScreen *screen = window.screen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    return QApplication::exec();
}
