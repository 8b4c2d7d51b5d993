#include "reportfile.h"

#include <QDir>

namespace vostrel {

QString reportPath(const QString &folder)
{
    return QDir::toNativeSeparators(folder + QStringLiteral("/zov2i_tlm.txt"));
}

bool writeReportFile(const QString &, const std::string &)
{
    return false; // TODO
}

} // namespace vostrel
