// vostrel-decode: every frame line of text files as CSV or JSON lines.

#include "decodecli.h"

#include <csignal>

int main(int argc, char **argv)
{
    // A closed pipe is reported as a write error (EPIPE), not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    return vostrel::runDecodeCommand(std::vector<std::string>(argv + 1, argv + argc), {});
}
