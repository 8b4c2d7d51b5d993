/*
 * Runs a command line that reads its inputs one after another and writes their frames, or with the
 * text format their plain lines, to a single output. Each name goes through openTextInput(), which
 * judges the content by its first bytes and gives back a TextInput: text straight from the
 * descriptor, or a recording whose audio turns into lines as it is read. runDecodeCommand() has
 * copyInput() or decodeInput() pull blocks from it until a count of 0 or below. A failed input is
 * reported and the next one follows, while a failed output ends the run. Output::finish() has to
 * come last, since it puts a regular file in place under its final name.
 */
#include "decodecli.h"

#include "audiofilereader.h"
#include "audiolines.h"
#include "framestream.h"
#include "linetime.h"
#include "recordingname.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vostrel {

namespace {

// 1 MiB, used for each read, for each spooling step, and as the fill at which decodeInput()
// empties its buffer.
constexpr std::size_t kBlockSize = 1 << 20;
constexpr std::string_view kProgram = "vostrel-decode";

std::string reason(int error)
{
    return std::strerror(error);
}

// Writes everything, whatever a single write() takes; false with errno set on an error.
bool writeAll(int fd, std::string_view data)
{
    // write() may take less than it was given, so the part taken is cut off and the rest offered
    // again. Empty data succeeds without a call.
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            // A signal that came before any byte was written is no failure, so the same data is
            // tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void message(int fd, std::string_view text)
{
    // Put together first and written in one go, so that the parts of a message are not spread over
    // several writes.
    std::string line(kProgram);
    line += ": ";
    line += text;
    line += '\n';
    writeAll(fd, line); // nowhere left to report a failure
}

class FileInput : public TextInput
{
public:
    // head: bytes already read from fd (to tell what it holds), given first.
    FileInput(int fd, bool owned, std::string head = {})
        : m_fd(fd), m_owned(owned), m_head(std::move(head))
    {
    }
    ~FileInput() override
    {
        if (m_owned)
            ::close(m_fd);
    }
    FileInput(const FileInput &) = delete;
    FileInput &operator=(const FileInput &) = delete;

    std::ptrdiff_t read(char *buf, std::size_t size) override
    {
        // The head is handed out alone, without topping up from fd, so the first read from a pipe
        // gives at most 16 bytes. A short count is no sign of the end; only 0 is.
        if (m_taken < m_head.size()) {
            const std::size_t n = std::min(size, m_head.size() - m_taken);
            std::memcpy(buf, m_head.data() + m_taken, n);
            m_taken += n;
            return static_cast<std::ptrdiff_t>(n);
        }
        for (;;) {
            const ssize_t n = ::read(m_fd, buf, size);
            if (n >= 0)
                return n;
            if (errno != EINTR) {
                // Kept at once, because errno may have changed by the time the caller asks for
                // error().
                m_errno = errno;
                return -1;
            }
        }
    }
    std::string error() const override { return reason(m_errno); }

private:
    int m_fd;
    // False for standard input, which belongs to the caller and stays open after this input is
    // gone.
    bool m_owned;
    std::string m_head;
    std::size_t m_taken = 0;
    int m_errno = 0;
};

// A recording: its audio goes through the chain to lines as it is read, a
// block at a time, and the lines (LF-ended) come out as the input's text.
class RecordingInput : public TextInput
{
public:
    // timeLines: each line follows a time line with its offset ("# +83.4 s
    // recording"), as a station log's lines follow theirs.
    static std::unique_ptr<TextInput> open(const std::string &path, bool timeLines,
                                           std::string &error)
    {
        // The constructor is private, so std::make_unique cannot reach it. A half-opened input
        // never gets out: on a failure below the pointer frees it and the caller gets null and the
        // reason.
        auto input = std::unique_ptr<RecordingInput>(new RecordingInput);
        input->m_timeLines = timeLines;
        if (!input->m_reader.open(path)) {
            error = input->m_reader.error();
            return nullptr;
        }
        if (!decodableRate(input->m_reader.sampleRate())) {
            error = "its rate of " + std::to_string(std::lround(input->m_reader.sampleRate()))
                    + " samples a second is outside 8000 to 192000";
            return nullptr;
        }
        // Made only now because it needs the sample rate, which is known once the file is open.
        input->m_chain = std::make_unique<AudioLines>(input->m_reader.sampleRate());
        return input;
    }

    std::ptrdiff_t read(char *buf, std::size_t size) override
    {
        // A block of audio may complete no line, and returning 0 for it would look like the end of
        // the input. So the loop reads on until there is text or the recording is over.
        while (m_text.size() - m_taken == 0 && !m_done) {
            m_text.clear();
            m_taken = 0;
            const std::ptrdiff_t n = m_reader.read(m_samples);
            // The failure is only noted here. The text gathered so far goes out first, and -1
            // follows when none is left.
            if (n < 0) {
                m_failed = true;
                m_chain->finish(m_lines); // the lines heard so far still count
                m_done = true;
            } else if (n == 0) {
                // Nothing more will follow, so the chain must give up the line it may still be
                // holding.
                m_chain->finish(m_lines);
                m_done = true;
            } else {
                m_chain->process(
                    std::span<const float>(m_samples).first(static_cast<std::size_t>(n)), m_lines);
            }
            for (const TimedLine &line : m_lines) {
                // No UTC time is put in, only the offset; decodeInput() adds the start of the
                // recording to it if that is known.
                if (m_timeLines)
                    (m_text += timeLineText(recordingLineTime(line.endS, std::nullopt))) += '\n';
                (m_text += line.text) += '\n';
            }
            m_lines.clear();
        }
        // Text that does not fit waits for the next call: 100 bytes read with a size of 40 come
        // out as 40, 40 and 20.
        const std::size_t n = std::min(size, m_text.size() - m_taken);
        // Reached with n at 0 once all text has been taken, so no decoded line is lost to the
        // error. Each later call gives -1 again.
        if (n == 0 && m_failed)
            return -1;
        std::memcpy(buf, m_text.data() + m_taken, n);
        m_taken += n;
        return static_cast<std::ptrdiff_t>(n);
    }
    std::string error() const override { return m_reader.error(); }

private:
    RecordingInput() = default;

    cw::AudioFileReader m_reader;
    std::unique_ptr<AudioLines> m_chain;
    bool m_timeLines = false;
    std::vector<TimedLine> m_lines;
    // The parentheses matter: they make 65536 samples, where braces would make a single one with
    // that value.
    std::vector<float> m_samples = std::vector<float>(1 << 16);
    std::string m_text;
    std::size_t m_taken = 0;
    bool m_done = false;
    bool m_failed = false;
};

constexpr std::size_t kSniffBytes = 16; // enough to tell a recording by its content

// Reads up to kSniffBytes from the start of a stream that cannot seek back.
bool readHead(int fd, std::string &head)
{
    head.resize(kSniffBytes);
    std::size_t got = 0;
    // A pipe may give a few bytes at a time, so reading goes on until 16 are there or the stream
    // ends. A shorter input leaves a shorter head.
    while (got < head.size()) {
        const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    head.resize(got);
    return true;
}

// Gives a view, not a copy, so it may be used only while the text lives.
std::span<const unsigned char> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const unsigned char *>(text.data()), text.size()};
}

// A recording from a pipe: libsndfile must seek, so it is copied to a
// temporary file (removed at once; the open file stays readable).
std::unique_ptr<TextInput> spooledRecording(int fd, std::string_view head, bool timeLines,
                                            std::string &error)
{
    // mkostemp() replaces the six X in place, so from then on path holds the real name that is
    // opened and unlinked below.
    std::string path = (std::filesystem::temp_directory_path() / "vostrel-decode-XXXXXX").string();
    const int spool = ::mkostemp(path.data(), O_CLOEXEC);
    if (spool < 0) {
        error = "cannot keep the recording to decode it: " + reason(errno);
        return nullptr;
    }
    // The head has already been taken out of the pipe and would be missing from the copy if it
    // were not written first.
    bool written = writeAll(spool, head);
    std::vector<char> block(kBlockSize);
    while (written) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Both the end and a failed read leave the loop with written still true; the error
            // text is what tells them apart below.
            if (n < 0)
                error = reason(errno);
            break;
        }
        written = writeAll(spool, {block.data(), static_cast<std::size_t>(n)});
    }
    if (!written)
        error = "cannot keep the recording to decode it: " + reason(errno);
    ::close(spool);
    // Decodes only if the copy is whole, which is judged by error being empty, so the caller must
    // pass it in empty. The recording is opened before the name is removed, as it is opened by
    // path.
    std::unique_ptr<TextInput> input
        = error.empty() ? RecordingInput::open(path, timeLines, error) : nullptr;
    ::unlink(path.c_str());
    return input;
}

// What is read from fd: text, or a recording told by its first bytes
// (timeLines: see openTextInput()).
std::unique_ptr<TextInput> inputOf(int fd, bool owned, bool timeLines, std::string &error)
{
    // The reason is passed in as finished text, so the close() here cannot change the errno it was
    // made from.
    const auto fail = [&](std::string why) -> std::unique_ptr<TextInput> {
        error = std::move(why);
        if (owned)
            ::close(fd);
        return nullptr;
    };
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0)
        return fail(reason(errno));
    std::string head(kSniffBytes, '\0');
    // Only a regular file can be looked at and then read again from its start. Pipes and
    // terminals, but also directories, take the other way, and a directory fails there at its
    // first read.
    const bool seekable = S_ISREG(st.st_mode);
    if (seekable) {
        // pread: the file is read from its start afterwards all the same.
        const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
        // A failed or empty look leaves an empty head and is no error yet. If the input is then
        // read as text, a real fault shows up at that read.
        head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    } else if (!readHead(fd, head)) {
        return fail(reason(errno));
    }
    if (cw::looksLikeUtf16(bytesOf(head)))
        return fail("UTF-16 text, which vostrel-decode does not read (save it as UTF-8)");
    // The descriptor passes to the FileInput together with the duty to close it. A regular file
    // gets no head, since pread() did not move its position and the bytes would come twice.
    if (!cw::looksLikeRecording(bytesOf(head)))
        return std::make_unique<FileInput>(fd, owned, seekable ? std::string() : head);
    // The reader wants a path, and on Linux this one opens the file behind the descriptor anew,
    // even if its name has changed or gone since.
    std::unique_ptr<TextInput> input
        = seekable ? RecordingInput::open("/proc/self/fd/" + std::to_string(fd), timeLines, error)
                   : spooledRecording(fd, head, timeLines, error);
    // The recording is read through a file opened on its own, so fd is no longer needed, whether
    // opening it worked or not.
    if (owned)
        ::close(fd);
    return input;
}

// The output: standard output, a device, or a regular file replaced only by a
// complete new one (written beside it, then renamed), so an input that is also
// the output is read whole and a failed run leaves the old file.
class Output
{
public:
    Output(const std::string &path, int stdoutFd) : m_fd(stdoutFd)
    {
        // An empty path means standard output, which stays not owned and is therefore never closed
        // here.
        if (path.empty()) {
            m_name = "standard output";
            return;
        }
        m_name = path;
        // A symbolic link stays: the file it points to is replaced.
        std::error_code ignored;
        // Also resolves a path whose last part does not exist yet, as for a new file. On an error
        // it gives an empty path, and the name is then used as it was typed.
        m_path = std::filesystem::weakly_canonical(path, ignored).string();
        if (m_path.empty())
            m_path = path;
        struct stat st
        {
        };
        const bool exists = ::stat(m_path.c_str(), &st) == 0;
        // A device such as /dev/null is written to directly; renaming a file over it would replace
        // the device itself.
        if (exists && !S_ISREG(st.st_mode)) {
            m_fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
            m_owned = true;
        } else {
            // In the same folder as the target, because rename() cannot move a file to another
            // file system.
            m_temp = m_path + ".XXXXXX";
            m_fd = ::mkostemp(m_temp.data(), O_CLOEXEC);
            m_owned = true;
            if (m_fd >= 0) {
                // The mask can only be read by setting it, so it is put back at once. mkostemp()
                // makes files with mode 0600, hence the fchmod() after it: a new file under a mask
                // of 022 gets 0666 & ~022 = 0644.
                const mode_t mask = ::umask(0);
                ::umask(mask);
                // The file replaced keeps its mode; a new one is as the shell makes it.
                ::fchmod(m_fd, exists ? st.st_mode & 07777 : 0666 & ~mask);
            } else {
                // No file was made, so the destructor must not try to remove one.
                m_temp.clear();
            }
        }
        if (m_fd < 0)
            m_errno = errno;
    }
    ~Output()
    {
        // After a finish() that succeeded, m_fd is -1 and m_temp is empty, so nothing is left to
        // do. On an early return the descriptor is still closed and the temporary file removed.
        if (m_owned && m_fd >= 0)
            ::close(m_fd);
        if (!m_temp.empty())
            ::unlink(m_temp.c_str()); // not finished: the old file stays
    }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    bool ok() const { return m_errno == 0; }
    std::string failure() const { return m_name + ": " + reason(m_errno); }

    bool write(std::string_view data)
    {
        // The first failure sticks: later calls write nothing, and failure() goes on naming the
        // cause.
        if (ok() && !writeAll(m_fd, data))
            m_errno = errno;
        return ok();
    }

    bool finish()
    {
        // Standard output needs no closing or renaming, so what the writes reported is the result.
        if (!ok() || !m_owned)
            return ok();
        // Some file systems report a failed write only on closing, so the old file must not be
        // replaced before this has succeeded.
        if (::close(m_fd) != 0)
            m_errno = errno;
        // Set even if close() failed, so that the destructor does not close the same number again.
        m_fd = -1;
        if (ok() && !m_temp.empty()) {
            // Swaps the old file for the new in one step. If it fails, m_temp keeps its name and
            // the destructor removes the file.
            if (::rename(m_temp.c_str(), m_path.c_str()) != 0)
                m_errno = errno;
            else
                m_temp.clear();
        }
        return ok();
    }

private:
    std::string m_path;
    std::string m_name;
    std::string m_temp;
    int m_fd;
    bool m_owned = false;
    int m_errno = 0;
};

// Copies one input's text to the output (--format text). False when the
// output failed; inputError tells of an input that failed.
bool copyInput(TextInput &input, const std::string &name, std::vector<char> &block, Output &output,
               std::string &inputError)
{
    for (;;) {
        const std::ptrdiff_t n = input.read(block.data(), block.size());
        if (n < 0) {
            // True is returned all the same, because the result speaks of the output alone, and
            // what was copied before the fault stays there.
            inputError = name + ": " + input.error();
            return true;
        }
        if (n == 0)
            return true;
        if (!output.write({block.data(), static_cast<std::size_t>(n)}))
            return false;
    }
}

// Decodes one input into the output buffer, writing it out block by block.
// False when the output failed; inputError tells of an input that failed.
// A frame's time comes from its time line; a recording's line has its offset
// there, and its UTC time when the recording's start is known.
bool decodeInput(TextInput &input, const std::string &name, ExportFormat format,
                 std::optional<std::int64_t> recordingStart, std::vector<char> &block,
                 std::string &buffer, Output &output, std::string &inputError)
{
    FrameStream stream(LineEnds::Any);
    // Reused for every frame, so onFrame must set each field, the missing times included, or a
    // frame would keep those of the one before.
    ExportFrame frame;
    std::int64_t frames = 0;
    const auto onFrame = [&](const FrameLine &line) {
        frame.line = line.text();
        line.hundredthsInto(frame.hundredths);
        const LineTime *time = line.time();
        frame.utcMs = time ? time->utcMs : std::nullopt;
        frame.offset = time ? time->offset : std::nullopt;
        // A UTC time in the time line wins, and the start only fills a gap. With a start of
        // 05:32:51 and an offset of 83.4 s the frame gets 05:34:14.4.
        if (!frame.utcMs && frame.offset && recordingStart)
            frame.utcMs = utcAfter(*recordingStart, *frame.offset);
        // Counted up before use, so the frames of each input are numbered from 1.
        appendFrame(buffer, format, {++frames, name, line.number()}, frame);
    };
    bool start = true;
    for (;;) {
        const std::ptrdiff_t n = input.read(block.data(), block.size());
        if (n < 0) {
            inputError = name + ": " + input.error();
            break; // the frames read so far are kept
        }
        if (n == 0)
            break;
        std::string_view text(block.data(), static_cast<std::size_t>(n));
        if (start) {
            // A byte order mark is no part of the first line (a short first read
            // from a pipe may cut it: rare enough to leave).
            if (text.starts_with("\xEF\xBB\xBF"))
                text.remove_prefix(3);
            start = false;
        }
        stream.feed(text, onFrame);
        // Looked at once per block, so the buffer may grow past 1 MiB in between. What stays below
        // the mark is carried into the next input and written at the end of the run.
        if (buffer.size() >= kBlockSize) {
            if (!output.write(buffer))
                return false;
            buffer.clear();
        }
    }
    // Also done after a read error, so that a last line without a line end still counts.
    stream.finish(onFrame);
    return true;
}

} // namespace

std::string decodeUsage()
{
    return "Usage: vostrel-decode [--format csv|jsonl|text] [--output FILE] [--start TIME]\n"
           "                      [FILE|-]...\n"
           "Decodes every CAS-2T beacon frame line of the text files (standard input\n"
           "for - or no file) and writes one row per frame. A recording (WAV, FLAC,\n"
           "OGG Vorbis and the like, told by its content, also through a pipe) is\n"
           "decoded from Morse to lines first.\n"
           "\n"
           "  --format csv    CSV (RFC 4180): frame,file,line,time,offset,raw and one\n"
           "                  column per channel, \"<channel name> [<unit>]\" (the default)\n"
           "  --format jsonl  one JSON object per frame line\n"
           "  --format text   the lines themselves: a recording's decoded lines\n"
           "  --output FILE   write to FILE (replaced when complete, its mode kept;\n"
           "                  a link's target) instead of standard output (-)\n"
           "  --start TIME    the recordings started at TIME (UTC, 2026-12-13T05:32:51Z):\n"
           "                  their lines get times, not only offsets; without it a\n"
           "                  file name such as SDRSharp_20161103_123456Z_... tells it\n"
           "  --help          show this text\n"
           "\n"
           "Exit status: 0 all decoded, 1 an input could not be read or the output\n"
           "not written, 2 wrong arguments.\n";
}

std::optional<DecodeOptions> parseDecodeArguments(const std::vector<std::string> &args,
                                                  std::string &error)
{
    DecodeOptions options;
    // Starts with no names, so that those given replace any default; "-" is put in at the end if
    // none came.
    options.inputs.clear();
    bool optionsEnd = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // A lone "-" is standard input and not an option. After "--" everything is a name, even
        // one that begins with a dash.
        if (optionsEnd || arg == "-" || !arg.starts_with("-")) {
            options.inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on, so a wrong option after --help is still an error.
            options.help = true;
            continue;
        }
        // --name VALUE or --name=VALUE
        const std::size_t eq = arg.find('=');
        // Cut at the first "=", so "--output=a=b" gives the value "a=b". Without one, substr()
        // takes the whole argument.
        const std::string name = arg.substr(0, eq);
        // Tested before a value is fetched, so an unknown option does not swallow the argument
        // after it.
        if (name != "--format" && name != "--output" && name != "--start") {
            error = "unknown option " + arg;
            return std::nullopt;
        }
        std::string value;
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            error = name + " needs a value";
            return std::nullopt;
        }
        if (name == "--start") {
            options.start = parseIsoUtc(value);
            if (!options.start) {
                error = "--start needs a UTC time such as 2026-12-13T05:32:51Z, not " + value;
                return std::nullopt;
            }
        } else if (name == "--output") {
            if (value.empty()) {
                error = "--output needs a file name";
                return std::nullopt;
            }
            // Output takes an empty path as standard output, which is why an empty value had to be
            // refused just before.
            options.output = value == "-" ? std::string() : value;
        } else if (value == "csv") {
            options.format = ExportFormat::Csv;
            options.text = false;
        } else if (value == "jsonl") {
            options.format = ExportFormat::Jsonl;
            options.text = false;
        } else if (value == "text") {
            // The last --format given counts: csv and jsonl switch this off again, and format is
            // not used while it is on.
            options.text = true;
        } else {
            error = "unknown format " + value;
            return std::nullopt;
        }
    }
    if (options.inputs.empty())
        options.inputs.emplace_back("-");
    return options;
}

std::unique_ptr<TextInput> openTextInput(const std::string &name, int stdinFd, std::string &error,
                                         bool timeLines)
{
    // A file that is really called "-" can be given as "./-".
    if (name == "-")
        return inputOf(stdinFd, false, timeLines, error);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = reason(errno);
        return nullptr;
    }
    return inputOf(fd, true, timeLines, error);
}

int runDecodeCommand(const std::vector<std::string> &args, const DecodeStreams &streams)
{
    std::string error;
    const std::optional<DecodeOptions> options = parseDecodeArguments(args, error);
    // Wrong arguments end the run before the output is opened, so an existing file is not touched.
    if (!options) {
        message(streams.err, error);
        writeAll(streams.err, decodeUsage());
        return 2;
    }
    if (options->help)
        return writeAll(streams.out, decodeUsage()) ? 0 : 1;

    // Opened before any input is read, so an output that cannot be written is reported without
    // first decoding a long recording.
    Output output(options->output, streams.out);
    if (!output.ok()) {
        message(streams.err, output.failure());
        return 1;
    }
    int status = 0;
    std::vector<char> block(kBlockSize);
    std::string buffer;
    buffer.reserve(2 * kBlockSize);
    // Written once for the whole run, not per input, and present even if no frame follows.
    if (!options->text)
        appendExportStart(buffer, options->format);
    for (const std::string &name : options->inputs) {
        std::string inputError;
        // Time lines are asked for only when frames are decoded, since the text format gives the
        // lines alone.
        const std::unique_ptr<TextInput> input
            = openTextInput(name, streams.in, inputError, !options->text);
        // An input that could not be opened counts as written, so the loop goes on and its error
        // is reported below. A start given by --start applies to every recording and goes before
        // one told by the file name.
        const bool written
            = !input
              || (options->text
                      ? copyInput(*input, name, block, output, inputError)
                      : decodeInput(*input, name, options->format,
                                    options->start ? options->start : recordingStartFromName(name),
                                    block, buffer, output, inputError));
        if (!written) {
            message(streams.err, output.failure());
            return 1;
        }
        if (!inputError.empty()) {
            // Errors from reading carry the name already, while those from opening do not and get
            // it here.
            message(streams.err, input ? inputError : name + ": " + inputError);
            status = 1;
        }
    }
    // Done even if an input failed, so the frames of the others are kept and the status still
    // tells of the fault. In the text format the buffer is empty and only finish() has an effect.
    if (!output.write(buffer) || !output.finish()) {
        message(streams.err, output.failure());
        return 1;
    }
    return status;
}

} // namespace vostrel
