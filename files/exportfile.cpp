#include "exportfile.h"

#include "frameexport.h"

#include <QSaveFile>

namespace vostrel {

bool writeCsvExport(const QString &path, std::string_view pasteText,
                    const std::function<bool()> &going)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const bool written = exportPasteText(pasteText, [&](std::string_view block) {
        if (going && !going())
            return false;
        const auto size = static_cast<qint64>(block.size());
        return file.write(block.data(), size) == size;
    });
    // Without commit() the unfinished file is discarded and an old one stays.
    return written && file.commit();
}

} // namespace vostrel
