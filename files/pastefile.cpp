#include "pastefile.h"

#include "textfile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace vostrel {

namespace {

constexpr std::size_t kReadBlock = 1 << 20; // progress about every megabyte

// Closes a descriptor when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd = -1;
};

} // namespace

PasteFile readPasteFile(const QString &path, const FileProgress &progress)
{
    PasteFile result;
    const auto going = [&progress](int percent) { return !progress || progress(percent); };
    // Without O_NONBLOCK opening a pipe waits for a writer, however long that takes.
    const Descriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status = {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || S_ISDIR(status.st_mode))
        return result;
    if (!S_ISREG(status.st_mode)) {
        result.status = PasteFile::Status::NotAFile;
        return result;
    }
    // Read one byte past the limit instead of trusting the size: a growing
    // file reports a wrong one.
    const auto size = static_cast<std::int64_t>(status.st_size);
    std::string bytes;
    bytes.reserve(
        static_cast<std::size_t>(std::clamp<std::int64_t>(size, 0, kMaxPasteFileBytes) + 1));
    for (;;) {
        if (!going(size > 0 ? static_cast<int>(std::min<std::int64_t>(
                       static_cast<std::int64_t>(bytes.size()) * 100 / size, 100))
                            : 0)) {
            result.status = PasteFile::Status::Cancelled;
            return result;
        }
        const std::size_t room = std::min<std::size_t>(
            kReadBlock, static_cast<std::size_t>(kMaxPasteFileBytes) + 1 - bytes.size());
        const std::size_t old = bytes.size();
        bytes.resize(old + room);
        const ssize_t got = ::read(file.get(), bytes.data() + old, room);
        if (got < 0 && errno == EINTR) {
            bytes.resize(old);
            continue;
        }
        if (got < 0)
            return result;
        bytes.resize(old + static_cast<std::size_t>(got));
        if (got == 0 || bytes.size() > static_cast<std::size_t>(kMaxPasteFileBytes))
            break;
    }
    if (bytes.size() > static_cast<std::size_t>(kMaxPasteFileBytes)) {
        result.status = PasteFile::Status::TooLarge;
        return result;
    }
    std::optional<std::string> text = pasteTextOf(bytes);
    std::string().swap(bytes); // at most two copies of the text at any time
    if (!text) {
        result.status = PasteFile::Status::NotText;
        return result;
    }
    result.text = QString::fromStdString(*text);
    result.status = PasteFile::Status::Read;
    return result;
}

} // namespace vostrel
