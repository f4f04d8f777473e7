/*
 * Gives the simulator tests a host side: a socket connection that sends and receives one datagram
 * per report, plus helpers that read key=value device files, list or test paths, and poll a
 * condition until a deadline. HostConnection owns its descriptor. Connect, Write, Read and Close
 * all work through fd_, which is -1 whenever no socket is open.
 */
#include "sim/BusTestSupport.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace simtest {

std::vector<std::string> ListDir(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overload does not throw; a missing or unreadable directory gives an end
    // iterator and so an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

HostConnection::~HostConnection() { Close(); }

// The moved-from object is left with -1, so only one destructor closes the descriptor.
HostConnection::HostConnection(HostConnection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

bool HostConnection::Connect(const std::string& socketPath) {
    // Closing first keeps a repeated Connect from leaking the earlier socket.
    Close();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminating zero must fit in sun_path; the copy of size + 1 bytes includes
    // that zero.
    if (socketPath.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // SOCK_SEQPACKET keeps message boundaries, so each send and each recv moves one whole report.
    fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        Close();
        return false;
    }
    return true;
}

bool HostConnection::Write(const std::vector<std::uint8_t>& datagram) {
    if (fd_ < 0) return false;
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE; a short
    // send counts as failure.
    const ssize_t n = ::send(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL);
    return n == static_cast<ssize_t>(datagram.size());
}

std::optional<std::vector<std::uint8_t>> HostConnection::Read(std::chrono::milliseconds timeout,
                                                              bool* closed) {
    if (closed) *closed = false;
    if (fd_ < 0) {
        if (closed) *closed = true;
        return std::vector<std::uint8_t>{};
    }
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    // A time-out (0) and a poll error (-1) both give nullopt, the same as nothing arriving.
    if (ready <= 0) return std::nullopt;
    std::vector<std::uint8_t> buffer(65536);
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    // recv returning 0 means the peer closed; any error other than EAGAIN is reported as closed
    // too.
    if (n <= 0) {
        if (n < 0 && errno == EAGAIN) return std::nullopt;
        if (closed) *closed = true;
        return std::vector<std::uint8_t>{};
    }
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

void HostConnection::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::map<std::string, std::string> ReadDeviceFile(const std::string& path) {
    std::map<std::string, std::string> fields;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        // The line is split at the first '=', so a value may itself contain '='. Lines without one
        // are skipped, and a repeated key keeps its last value.
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling symlink still counts as present.
    return ::lstat(path.c_str(), &st) == 0;
}

bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // cond is checked before the deadline, so it runs at least once even with a zero time-out.
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace simtest
