/*
 * Holds an exclusive flock on a device node through a descriptor that the lock owns, moves but
 * never copies, and closes on destruction or reassignment. Take opens the node and tries the lock
 * once, without waiting. UnitLockHolder finds which other process holds such a lock by reading
 * /proc/locks and matching the node's device numbers and inode.
 */
#include "hid/UnitLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

UnitLock::~UnitLock() {
    if (fd_ >= 0) ::close(fd_);
}

// The moved-from lock is left with -1, so only one destructor closes the descriptor.
UnitLock::UnitLock(UnitLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UnitLock& UnitLock::operator=(UnitLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

UnitLock UnitLock::Take(const std::string& path) {
    // Read-only and non-blocking: the lock needs no more, and a hidraw node
    // opened this way never takes reports away from the reader.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return UnitLock();
    int result = 0;
    // A signal that interrupts flock is retried; any other failure, such as EWOULDBLOCK, ends the
    // attempt.
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // close may change errno, so the flock error is saved and put back for the caller.
        const int error = errno;
        ::close(fd);
        errno = error;
        return UnitLock();
    }
    return UnitLock(fd);
}

std::optional<pid_t> FindFlockHolder(std::string_view procLocks, unsigned major, unsigned minor,
                                     unsigned long inode, pid_t self) {
    // A line: "1: FLOCK  ADVISORY  WRITE 4321 00:1a:12345 0 EOF"; a waiter's
    // line has "->" after the number and holds nothing.
    std::istringstream lines{std::string(procLocks)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, file;
        long pid = 0;
        // A waiter's "->" lands in kind, so its line is skipped here along with every lock that is
        // not FLOCK.
        if (!(fields >> number >> kind) || kind != "FLOCK") continue;
        if (!(fields >> mode >> access >> pid >> file)) continue;
        unsigned fileMajor = 0;
        unsigned fileMinor = 0;
        unsigned long fileInode = 0;
        char rest = 0;
        // "00:1a:12345" gives major 0, minor 0x1a (26) and inode 12345, so 3 fields; any trailing
        // character fills rest, makes it 4, and the line is skipped.
        if (std::sscanf(file.c_str(), "%x:%x:%lu%c", &fileMajor, &fileMinor, &fileInode, &rest) !=
            3) {
            continue;
        }
        // The first match wins; this process's own lock and a pid of 0 or less are passed over.
        if (fileMajor == major && fileMinor == minor && fileInode == inode && pid != self &&
            pid > 0) {
            return static_cast<pid_t>(pid);
        }
    }
    return std::nullopt;
}

std::optional<pid_t> UnitLockHolder(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    std::ifstream file("/proc/locks");
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    // /proc/locks names a file by its filesystem's device (st_dev) and its inode, so those are
    // what is matched.
    return FindFlockHolder(text.str(), ::major(info.st_dev), ::minor(info.st_dev), info.st_ino,
                           ::getpid());
}
