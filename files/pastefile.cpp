#include "pastefile.h"

#include "textfile.h"

#include <QFile>

namespace vostrel {

PasteFile readPasteFile(const QString &path)
{
    PasteFile result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    // Read one byte past the limit instead of trusting the size: a device or a
    // growing file reports none or a wrong one.
    const QByteArray bytes = file.read(kMaxPasteFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return result;
    if (bytes.size() > kMaxPasteFileBytes) {
        result.status = PasteFile::Status::TooLarge;
        return result;
    }
    const auto text
        = pasteTextOf(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    if (!text) {
        result.status = PasteFile::Status::NotText;
        return result;
    }
    result.text = QString::fromStdString(*text);
    result.status = PasteFile::Status::Read;
    return result;
}

} // namespace vostrel
