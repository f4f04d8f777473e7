#include "hid/HidFile.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

HidFile::HidFile(int fd) : fd_(fd), isSocket_(false) {
    struct stat info {};
    isSocket_ = ::fstat(fd_, &info) == 0 && S_ISSOCK(info.st_mode);
}

HidFile::~HidFile() {
    if (fd_ >= 0) ::close(fd_);
}

HidFile::Wait HidFile::WaitForReport(int timeoutMs, int wakeFd) const {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const nfds_t count = wakeFd >= 0 ? 2 : 1;
    int ready = 0;
    do {
        ready = ::poll(fds, count, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return Wait::Gone;
    if (ready == 0) return Wait::TimedOut;
    if (count == 2 && (fds[1].revents & POLLIN) != 0) return Wait::Woken;
    // A report still queued when the peer hung up is read first; the hang-up
    // shows at the next wait.
    if ((fds[0].revents & POLLIN) != 0) return Wait::Readable;
    return Wait::Gone;  // POLLERR, POLLHUP or POLLNVAL without data
}

long HidFile::ReadReport(std::uint8_t* buffer, std::size_t capacity) const {
    ssize_t n = 0;
    do {
        n = isSocket_ ? ::recv(fd_, buffer, capacity, 0) : ::read(fd_, buffer, capacity);
    } while (n < 0 && errno == EINTR);
    if (n == 0 && isSocket_) {
        // The end of a connection reads as an empty datagram; a device never
        // sends an empty report, so this is the device going away.
        errno = ECONNRESET;
        return -1;
    }
    return static_cast<long>(n);
}

bool HidFile::WriteReport(const std::uint8_t* buffer, std::size_t size,
                          std::size_t& written) const {
    written = 0;
    ssize_t n = 0;
    do {
        n = isSocket_ ? ::send(fd_, buffer, size, MSG_NOSIGNAL) : ::write(fd_, buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    written = static_cast<std::size_t>(n);
    return true;
}
