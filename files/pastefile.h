#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace vostrel {

// The largest file File > Open... puts into the paste box.
inline constexpr std::int64_t kMaxPasteFileBytes = 64 << 20;

struct PasteFile
{
    enum class Status { Read, Unreadable, NotText, TooLarge, NotAFile, Cancelled };
    Status status = Status::Unreadable;
    QString text; // lines joined with CR LF
};

// Told how far a long piece of file work has come (0 to 100); false stops it.
using FileProgress = std::function<bool(int percent)>;

// Reads a text file for the paste box: at most kMaxPasteFileBytes, UTF-8
// without NUL characters, line ends made CR LF. Only files are read: a pipe
// or a device is refused at once rather than waited on.
PasteFile readPasteFile(const QString &path, const FileProgress &progress = {});

} // namespace vostrel
