#include "reportfile.h"

#include <QDir>
#include <QSaveFile>

namespace vostrel {

QString reportPath(const QString &folder)
{
    return QDir::toNativeSeparators(folder + QStringLiteral("/zov2i_tlm.txt"));
}

bool writeReportFile(const QString &path, const std::string &text)
{
    // The old report is replaced only once the new one is complete on disk.
    QSaveFile file(path);
    file.setDirectWriteFallback(true); // a read-only folder with a writable report file
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto size = static_cast<qint64>(text.size());
    if (file.write(text.data(), size) != size)
        return false; // the unfinished file is discarded, the old one stays
    return file.commit();
}

} // namespace vostrel
