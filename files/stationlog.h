#pragma once

#include "linetime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vostrel {

// Where the station logs are: $XDG_DATA_HOME/vostrel/log, or
// ~/.local/share/vostrel/log when XDG_DATA_HOME is unset or not absolute.
// Empty when neither is known.
std::string stationLogFolder(const char *xdgDataHome, const char *home);
// The same from this process's environment.
std::string stationLogFolder();

// The day's log of a UTC time: "2026-12-13.txt".
std::string stationLogFileName(std::int64_t utcMs);

// One entry of the log: the line's time line and the line, each ended by LF.
// A line end inside the line becomes a blank, so an entry stays two lines.
std::string stationLogEntry(const LineTime &time, std::string_view line);

// Puts one entry at the end of a file. The stand-in for tests gives faults.
class LogWriter
{
public:
    virtual ~LogWriter() = default;
    // 0, or the errno of what failed.
    virtual int makeFolder(const std::string &folder) = 0;
    virtual int append(const std::string &path, std::string_view entry) = 0;
};

// mkdir for each missing folder of the path (0700: a log is the user's own);
// O_APPEND with a single write() per entry, so two programs appending to the
// same file never mix inside an entry; fdatasync before it returns.
class FileLogWriter : public LogWriter
{
public:
    int makeFolder(const std::string &folder) override;
    int append(const std::string &path, std::string_view entry) override;
};

// The station log: every line received live goes into the day's file (UTC
// date of its time) the moment it is complete, with its time line.
class StationLog
{
public:
    explicit StationLog(std::string folder,
                        std::unique_ptr<LogWriter> writer = std::make_unique<FileLogWriter>());

    const std::string &folder() const { return m_folder; }
    // The day's file of a UTC time.
    std::string pathOf(std::int64_t utcMs) const;

    // Appends and flushes one entry: empty when it is saved, otherwise why
    // not, for the user ("/home/x/.local/share/vostrel/log: Permission denied").
    std::string append(const LineTime &time, std::string_view line);

private:
    std::string m_folder;
    std::unique_ptr<LogWriter> m_writer;
};

} // namespace vostrel
