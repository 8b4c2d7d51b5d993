/*
 * Builds the windows' fonts: uiFont() sets each attribute explicitly, defaultFont() fixes family
 * and size, and the substitute list lets the family name resolve where it is not installed.
 */
#include "appfonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace vostrel {

void installFontSubstitutes()
{
    const QString sans = QStringLiteral("MS Sans Serif");
    // An existing substitute list is left alone, so a second call does not add the faces again.
    if (QFont::substitutes(sans).isEmpty() && !QFontDatabase::hasFamily(sans))
        QFont::insertSubstitutions(sans, {QStringLiteral("Liberation Sans"),
                                          QStringLiteral("Arial"), QStringLiteral("Helvetica")});
}

QFont uiFont(const QString &family, double pointSize, bool bold, bool underline)
{
    QFont font(family);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    font.setItalic(false);
    font.setUnderline(underline);
    font.setStrikeOut(false);
    font.setStyleHint(family.startsWith(QLatin1String("Courier")) ? QFont::TypeWriter
                                                                  : QFont::SansSerif);
    return font;
}

QFont defaultFont()
{
    return uiFont(QStringLiteral("MS Sans Serif"), 8.25);
}

} // namespace vostrel
