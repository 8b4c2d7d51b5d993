#pragma once

#include <QFont>
#include <QString>

namespace vostrel {

// Maps the window fonts the layouts were drawn with onto faces with the same
// metrics where the originals are missing ("MS Sans Serif" -> Liberation Sans).
void installFontSubstitutes();

// A font with every attribute set, so nothing is inherited from the container
// (a bold group box caption must not make its contents bold).
QFont uiFont(const QString &family, double pointSize, bool bold = false, bool underline = false);

// The windows' default font: "MS Sans Serif" 8.25 pt regular.
QFont defaultFont();

} // namespace vostrel
