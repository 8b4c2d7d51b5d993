#pragma once

#include "frameexport.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vostrel {

// vostrel-decode [--format csv|jsonl|text] [--output FILE] [--start TIME] [FILE|-]...
struct DecodeOptions
{
    ExportFormat format = ExportFormat::Csv;
    bool text = false;  // --format text: the lines themselves (a recording's decoded lines)
    std::string output; // empty: standard output
    // --start: when the recordings started (UTC, ms since 1970); otherwise
    // their file names tell it, if they do.
    std::optional<std::int64_t> start;
    std::vector<std::string> inputs{"-"};
    bool help = false;
};

std::string decodeUsage();

// Reads the arguments after the program name; nothing and a reason when they are wrong.
std::optional<DecodeOptions> parseDecodeArguments(const std::vector<std::string> &args,
                                                  std::string &error);

// One input of the command: gives its text in blocks. A text file, or a
// recording (judged by its first bytes) decoded to lines by the CW decoder.
class TextInput
{
public:
    virtual ~TextInput() = default;
    // Fills buf with up to size bytes; 0 at the end, -1 on an error (see error()).
    virtual std::ptrdiff_t read(char *buf, std::size_t size) = 0;
    virtual std::string error() const = 0;
};

// name "-" is standard input (stdinFd). Nothing and a reason when it cannot be opened.
// timeLines: a recording's lines follow time lines with their offsets.
std::unique_ptr<TextInput> openTextInput(const std::string &name, int stdinFd, std::string &error,
                                         bool timeLines = false);

// The file descriptors the command uses; tests pass their own.
struct DecodeStreams
{
    int in = 0;
    int out = 1;
    int err = 2;
};

// The whole command: 0 when all went well, 1 when an input could not be read
// or the output not written, 2 for wrong arguments.
int runDecodeCommand(const std::vector<std::string> &args, const DecodeStreams &streams);

} // namespace vostrel
