#pragma once

#include <QString>

#include <cstdint>

namespace vostrel {

// The largest file File > Open... puts into the paste box.
inline constexpr std::int64_t kMaxPasteFileBytes = 64 << 20;

struct PasteFile
{
    enum class Status { Read, Unreadable, NotText, TooLarge };
    Status status = Status::Unreadable;
    QString text; // lines joined with CR LF
};

// Reads a text file for the paste box: at most kMaxPasteFileBytes, UTF-8
// without NUL characters, line ends made CR LF.
PasteFile readPasteFile(const QString &path);

} // namespace vostrel
