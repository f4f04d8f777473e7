#include "sim/bus/VirtualBusDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// strerror_r (the GNU one, which returns the text): the device's errors may be
// formatted on several threads, and strerror's buffer is shared by them all.
std::string ErrnoText(const std::string& what, int err) {
    char buffer[256];
    return what + ": " + ::strerror_r(err, buffer, sizeof buffer);
}

// A host tells attachments apart by the instance number alone, so it must
// never repeat on one bus directory, also across processes and restarts: the
// wall clock in microseconds does that, and the counter keeps two attaches
// within one microsecond of this process apart.
std::uint64_t NextInstance() {
    static std::atomic<std::uint64_t> last{0};
    const auto now =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count());
    std::uint64_t previous = last.load();
    std::uint64_t next = 0;
    do {
        next = std::max(now, previous + 1);
    } while (!last.compare_exchange_weak(previous, next));
    return next;
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.size() >= sizeof address->sun_path) return false;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

VirtualBusDevice::VirtualBusDevice(std::string busDir, std::string name)
    : busDir_(std::move(busDir)), name_(std::move(name)) {}

VirtualBusDevice::~VirtualBusDevice() {
    Detach();
    // A Detach from inside the handler left the thread to finish on its own.
    std::thread finishing;
    {
        std::lock_guard lock(mutex_);
        finishing = std::move(thread_);
    }
    if (finishing.joinable()) finishing.join();
}

std::string VirtualBusDevice::SocketPath() const { return busDir_ + "/" + name_ + ".sock"; }
std::string VirtualBusDevice::DevicePath() const { return busDir_ + "/" + name_ + ".dev"; }

bool VirtualBusDevice::ClearStaleFiles(std::string* error) {
    const std::string sock = SocketPath();
    const std::string dev = DevicePath();
    struct stat st {};
    const bool haveSock = ::lstat(sock.c_str(), &st) == 0;
    const bool haveDev = ::lstat(dev.c_str(), &st) == 0;
    if (!haveSock && !haveDev) return true;
    if (haveSock) {
        // A live device answers a connect; the files of one that died do not.
        sockaddr_un address{};
        FillAddress(sock, &address);
        const int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (probe < 0) {
            *error = ErrnoText("cannot create a socket", errno);
            return false;
        }
        const bool live =
            ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        if (live) {
            *error = "a device named \"" + name_ + "\" is already attached to " + busDir_;
            return false;
        }
    }
    // Same order as a detach: the description goes first.
    if (haveDev && ::unlink(dev.c_str()) != 0 && errno != ENOENT) {
        *error = ErrnoText("cannot remove the stale " + dev, errno);
        return false;
    }
    if (haveSock && ::unlink(sock.c_str()) != 0 && errno != ENOENT) {
        *error = ErrnoText("cannot remove the stale " + sock, errno);
        return false;
    }
    return true;
}

bool VirtualBusDevice::Attach(const VirtualDeviceIdentity& identity, OutputHandler handler,
                              std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;

    std::thread finished;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Detached) {
            *error = "the device \"" + name_ + "\" is already attached";
            return false;
        }
        if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
            *error = "a device cannot attach again from inside its own output handler";
            return false;
        }
        state_ = State::Attaching;
        finished = std::move(thread_);
    }
    // The service thread of the last attachment has been told to stop.
    if (finished.joinable()) finished.join();

    auto fail = [&](std::string message) {
        *error = std::move(message);
        std::lock_guard lock(mutex_);
        state_ = State::Detached;
        return false;
    };

    if (name_.empty() || name_[0] == '.' || name_.find('/') != std::string::npos ||
        name_.find('\0') != std::string::npos) {
        return fail("the device name \"" + name_ +
                    "\" is not usable (empty, starts with a dot, or holds a slash)");
    }
    if (busDir_.empty()) return fail("no bus directory given");
    sockaddr_un address{};
    if (!FillAddress(SocketPath(), &address)) {
        return fail("the socket path " + SocketPath() + " is too long for a Unix socket");
    }
    std::string deviceText;
    const std::uint64_t instance = NextInstance();
    if (!FormatDeviceFile(identity, instance, &deviceText, error)) return fail(*error);

    if (::mkdir(busDir_.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail(ErrnoText("cannot create the bus directory " + busDir_, errno));
    }
    struct stat st {};
    if (::stat(busDir_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return fail("the bus path " + busDir_ + " is not a directory");
    }
    if (!ClearStaleFiles(error)) return fail(*error);

    int listenFd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd < 0) return fail(ErrnoText("cannot create a socket", errno));
    if (::bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int err = errno;
        ::close(listenFd);
        return fail(ErrnoText("cannot bind " + SocketPath(), err));
    }
    if (::listen(listenFd, 16) != 0) {
        const int err = errno;
        ::close(listenFd);
        ::unlink(SocketPath().c_str());
        return fail(ErrnoText("cannot listen on " + SocketPath(), err));
    }

    // Hidden and without the .dev suffix, so no host takes it for a device.
    const std::string temp = busDir_ + "/." + name_ + "." + std::to_string(instance) + ".tmp";
    const int fileFd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool written = fileFd >= 0 && WriteAll(fileFd, deviceText);
    const int writeErr = errno;
    if (fileFd >= 0) ::close(fileFd);
    if (!written || ::rename(temp.c_str(), DevicePath().c_str()) != 0) {
        const int err = written ? errno : writeErr;
        ::unlink(temp.c_str());
        ::close(listenFd);
        ::unlink(SocketPath().c_str());
        return fail(ErrnoText("cannot write " + DevicePath(), err));
    }

    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        const int err = errno;
        ::unlink(DevicePath().c_str());
        ::close(listenFd);
        ::unlink(SocketPath().c_str());
        return fail(ErrnoText("cannot create an eventfd", err));
    }

    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
    listenFd_ = listenFd;
    wakeFd_ = wakeFd;
    connections_.clear();
    instance_ = instance;
    stopping_ = false;
    state_ = State::Attached;
    thread_ = std::thread(&VirtualBusDevice::Serve, this);
    return true;
}

void VirtualBusDevice::Detach() {
    std::thread stopped;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Attached) return;
        ::unlink(DevicePath().c_str());
        ::unlink(SocketPath().c_str());
        // shutdown, not close: the service thread may be using the
        // descriptors right now; it closes them as it ends.
        for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
        ::shutdown(listenFd_, SHUT_RDWR);
        stopping_ = true;
        state_ = State::Detached;
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
        // From inside the handler the thread cannot wait for itself; it ends
        // as soon as the handler returns and is joined later.
        if (thread_.get_id() != std::this_thread::get_id()) stopped = std::move(thread_);
    }
    // Who waits for whom: the caller waits for the service thread, which at
    // worst finishes one handler call; it takes no lock the caller holds.
    if (stopped.joinable()) stopped.join();
}

void VirtualBusDevice::SendInputReport(const std::uint8_t* data, std::size_t size) {
    // A zero-length datagram would read as the end of the connection.
    if (size == 0) return;
    std::lock_guard lock(mutex_);
    if (state_ != State::Attached) return;
    for (int fd : connections_) {
        // Never blocks: a host that does not read loses reports (EAGAIN), and
        // a host that has gone is removed by the service thread (EPIPE).
        [[maybe_unused]] ssize_t n = ::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
}

bool VirtualBusDevice::Attached() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Attached;
}

std::uint64_t VirtualBusDevice::Instance() const {
    std::lock_guard lock(mutex_);
    return instance_;
}

std::size_t VirtualBusDevice::ConnectionCount() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Attached ? connections_.size() : 0;
}

void VirtualBusDevice::RemoveConnection(int fd) {
    std::lock_guard lock(mutex_);
    auto it = std::find(connections_.begin(), connections_.end(), fd);
    if (it == connections_.end()) return;
    connections_.erase(it);
    ::close(fd);
}

void VirtualBusDevice::Serve() {
    std::vector<std::uint8_t> buffer(kMaxReportBytes + 1);
    std::vector<pollfd> fds;
    int listenFd = -1;
    int wakeFd = -1;
    {
        std::lock_guard lock(mutex_);
        listenFd = listenFd_;
        wakeFd = wakeFd_;
    }
    for (;;) {
        fds.clear();
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
            fds.push_back({wakeFd, POLLIN, 0});
            fds.push_back({listenFd, POLLIN, 0});
            for (int fd : connections_) fds.push_back({fd, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] ssize_t n = ::read(wakeFd, &count, sizeof count);
            continue;  // stopping_ is looked at above
        }
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                std::lock_guard lock(mutex_);
                if (stopping_) {
                    ::close(fd);
                } else {
                    connections_.push_back(fd);
                }
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            const pollfd& p = fds[i];
            if (p.revents == 0) continue;
            if (!(p.revents & POLLIN)) {
                RemoveConnection(p.fd);  // POLLHUP, POLLERR: the host has gone
                continue;
            }
            iovec io{buffer.data(), buffer.size()};
            msghdr message{};
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            ssize_t n = ::recvmsg(p.fd, &message, MSG_DONTWAIT);
            // A host that closes with input reports it never read leaves
            // ECONNRESET on this end. The error comes once, ahead of the
            // output reports the host wrote before it closed; those are still
            // queued and were written as far as the host knows, so they are
            // read and handled like any other.
            if (n < 0 && errno == ECONNRESET) n = ::recvmsg(p.fd, &message, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) {
                RemoveConnection(p.fd);  // end of stream, or the connection broke
                continue;
            }
            const auto size = static_cast<std::size_t>(n);
            if ((message.msg_flags & MSG_TRUNC) || size > kMaxReportBytes) continue;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) break;
            }
            if (handler_) handler_(buffer.data(), size);
        }
    }

    std::lock_guard lock(mutex_);
    for (int& fd : connections_) CloseFd(fd);
    connections_.clear();
    CloseFd(listenFd_);
    CloseFd(wakeFd_);
}
