/*
 * Runs a shell command through popen with stderr joined to stdout, reads all output in 4096-byte
 * chunks and returns the exit status, or -1 when the pipe fails to open or the command did not
 * exit normally.
 */
#include "RunCommand.h"

#include <sys/wait.h>

#include <cstdio>

int RunCommand(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
