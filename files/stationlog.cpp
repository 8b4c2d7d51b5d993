/*
 * Turns each received line into a two-line entry and appends it to a file named after the entry's
 * UTC date. StationLog::append drives the work: it has the writer make the folder, builds path and
 * entry, then has the writer append. The writer reports errno values, which StationLog turns into
 * text for the user. No file stays open between entries, so a new day needs no switching step.
 */
#include "stationlog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vostrel {

std::string stationLogFolder(const char *xdgDataHome, const char *home)
{
    std::string data;
    if (xdgDataHome && xdgDataHome[0] == '/')
        data = xdgDataHome;
    else if (home && home[0] != '\0')
        data = std::string(home) + "/.local/share";
    else
        return {};
    // "/srv/data//" is cut to "/srv/data"; the size test keeps a lone "/" from becoming empty.
    while (data.size() > 1 && data.back() == '/')
        data.pop_back();
    return data + "/vostrel/log";
}

std::string stationLogFolder()
{
    return stationLogFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

std::string stationLogFileName(std::int64_t utcMs)
{
    // The date of the ISO text, so a day's file and its time lines agree.
    return isoUtcText(utcMs).substr(0, 10) + ".txt";
}

std::string stationLogEntry(const LineTime &time, std::string_view line)
{
    std::string entry = timeLineText(time);
    entry += '\n';
    // Cleaning starts behind the time line, whose own LF must survive. A CR LF inside the line
    // becomes two blanks.
    const std::size_t start = entry.size();
    entry += line;
    for (std::size_t i = start; i < entry.size(); ++i) {
        if (entry[i] == '\n' || entry[i] == '\r')
            entry[i] = ' ';
    }
    entry += '\n';
    return entry;
}

int FileLogWriter::makeFolder(const std::string &folder)
{
    // Starting at 1 skips the root slash: "/a/b" makes "/a", then "/a/b", where npos makes substr
    // take the whole path.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
        if (slash == std::string::npos)
            break;
    }
    // mkdir also gives EEXIST for a plain file, so only this check tells it from a folder.
    struct stat st
    {
    };
    if (::stat(folder.c_str(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int FileLogWriter::append(const std::string &path, std::string_view entry)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int error = 0;
    ssize_t written = 0;
    // Only an interrupted write that stored nothing is repeated. Continuing a short one could land
    // behind another program's entry.
    do {
        written = ::write(fd, entry.data(), entry.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0)
        error = errno;
    else if (static_cast<std::size_t>(written) != entry.size())
        error = ENOSPC; // a short write to a file: the disk is full
    // The first error is kept, and close runs in every case so the descriptor is released.
    if (error == 0 && ::fdatasync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

StationLog::StationLog(std::string folder, std::unique_ptr<LogWriter> writer)
    : m_folder(std::move(folder)), m_writer(std::move(writer))
{
}

std::string StationLog::pathOf(std::int64_t utcMs) const
{
    return m_folder + "/" + stationLogFileName(utcMs);
}

std::string StationLog::append(const LineTime &time, std::string_view line)
{
    if (m_folder.empty())
        return "no folder for the station log (neither XDG_DATA_HOME nor HOME is set)";
    if (const int error = m_writer->makeFolder(m_folder))
        return m_folder + ": " + std::strerror(error);
    // A time without utcMs is filed under 0.
    const std::string path = pathOf(time.utcMs.value_or(0));
    if (const int error = m_writer->append(path, stationLogEntry(time, line)))
        return path + ": " + std::strerror(error);
    return {};
}

} // namespace vostrel
