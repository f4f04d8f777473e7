/*
 * RunTimedChild makes a temporary directory with a FIFO and passes its path to the program as
 * `--traffic-log`. It forks and execs the program with stdout on a pipe, then polls the pipe and
 * the FIFO together. LineReader splits each stream into lines stamped with the time since the
 * fork. The loop ends when stdout closes or the time-out kills the child; after reaping, the FIFO
 * is drained. cleanUp closes the descriptors and removes the directory on every path out.
 */
#include "TimedChildRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

using Clock = std::chrono::steady_clock;

// Splits what arrives on one descriptor into stamped lines.
class LineReader {
  public:
    // lines_ is not owned and must outlive the reader.
    LineReader(int fd, std::vector<TimedLine>* lines) : fd_(fd), lines_(lines) {}

    // False once the descriptor reports end of file or an error.
    bool ReadAvailable(Clock::duration at) {
        // Every line completed by one read gets the same stamp. Text after the last newline waits
        // in pending_. For example, a chunk "ab\ncd" yields the line "ab" and leaves "cd" pending.
        char chunk[4096];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        // EAGAIN and EINTR only mean nothing is there now, so the stream still counts as open.
        if (n < 0) return errno == EAGAIN || errno == EINTR;
        if (n == 0) return false;
        pending_.append(chunk, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t nl; (nl = pending_.find('\n', start)) != std::string::npos;
             start = nl + 1) {
            lines_->push_back({at, pending_.substr(start, nl - start)});
        }
        pending_.erase(0, start);
        return true;
    }

  private:
    int fd_;
    std::vector<TimedLine>* lines_;
    std::string pending_;
};

}  // namespace

TimedChildResult RunTimedChild(const std::string& program,
                               const std::vector<std::string>& arguments,
                               std::chrono::seconds timeout) {
    TimedChildResult result;
    std::string dir = (std::filesystem::temp_directory_path() / "kestra-bench-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) {
        result.error = "mkdtemp: " + std::string(std::strerror(errno));
        return result;
    }
    const std::string fifo = dir + "/traffic";
    int outPipe[2] = {-1, -1};
    int trafficFd = -1;
    auto cleanUp = [&] {
        for (int fd : {outPipe[0], outPipe[1], trafficFd}) {
            if (fd >= 0) ::close(fd);
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    };
    // Opened for reading and writing, so the program's open never waits for
    // a reader and its close is no end of file here.
    if (::mkfifo(fifo.c_str(), 0600) != 0 ||
        (trafficFd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) < 0 ||
        ::pipe2(outPipe, O_CLOEXEC) != 0) {
        result.error = "traffic FIFO or output pipe: " + std::string(std::strerror(errno));
        cleanUp();
        return result;
    }

    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
    argv_strings.push_back("--traffic-log");
    argv_strings.push_back(fifo);
    std::vector<char*> argv;
    // These pointers point into argv_strings, which must not change until execv.
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    // Taken before fork, so every stamp includes the fork and exec time.
    const Clock::time_point started = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        result.error = "fork: " + std::string(std::strerror(errno));
        cleanUp();
        return result;
    }
    // If exec fails, the child exits with 127, and that becomes exitCode.
    if (pid == 0) {
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    // The parent's write end is closed so the pipe reaches end of file once the program closes
    // stdout. It is set to -1 so cleanUp does not close it twice.
    outPipe[1] = -1;
    ::fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
    result.ran = true;

    LineReader out(outPipe[0], &result.out);
    LineReader traffic(trafficFd, &result.traffic);
    bool outOpen = true;
    while (outOpen) {
        const auto elapsed = Clock::now() - started;
        // The time-out is checked once per pass. Since poll waits at most 200 ms, the kill can
        // come up to about that much late.
        if (elapsed > timeout) {
            ::kill(pid, SIGKILL);
            result.error = "timed out";
            break;
        }
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {trafficFd, POLLIN, 0}};
        // Any poll error other than EINTR ends the loop.
        if (::poll(fds, 2, 200) < 0 && errno != EINTR) break;
        const auto at = Clock::now() - started;
        // The traffic line of a step is written before the output it leads
        // to: read it first when both are ready.
        if (fds[1].revents & POLLIN) traffic.ReadAvailable(at);
        // A hang-up with no data makes read return 0, which ends the loop.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) outOpen = out.ReadAvailable(at);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.wall = Clock::now() - started;
    // Traffic written just before exit is read here and stamped with the wall time.
    for (;;) {
        pollfd fd{trafficFd, POLLIN, 0};
        if (::poll(&fd, 1, 0) <= 0 || !traffic.ReadAvailable(result.wall)) break;
    }
    // After a kill or any other signal, exitCode stays -1.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    cleanUp();
    return result;
}
