/*
 * Watches a bus directory through a non-blocking inotify descriptor, and Drain reports whether
 * anything that can change the device list has happened since the last drain. Open watches for
 * entries created, moved in, deleted or moved out, and for the directory itself being removed or
 * moved. Drain reads until the queue is empty and keeps only events on .dev or .sock names, or on
 * the directory.
 */
#include "hid/VirtualBusChangeFeed.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::unique_ptr<VirtualBusChangeFeed> VirtualBusChangeFeed::Open(const std::string& busDir) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    const std::uint32_t mask = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM |
                               IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (::inotify_add_watch(fd, busDir.c_str(), mask) < 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<VirtualBusChangeFeed>(new VirtualBusChangeFeed(fd));
}

VirtualBusChangeFeed::~VirtualBusChangeFeed() { ::close(fd_); }

bool VirtualBusChangeFeed::Drain() {
    bool relevant = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EAGAIN: nothing left
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            inotify_event event{};
            std::memcpy(&event, buffer + at, sizeof event);
            // An event whose name runs past the bytes read ends the scan of this buffer.
            if (at + static_cast<ssize_t>(sizeof(inotify_event) + event.len) > n) break;
            const char* name = buffer + at + sizeof(inotify_event);
            // The name is padded with NULs up to len, so strnlen trims it; "a.dev" with len 16 has
            // length 5.
            const std::string_view text = event.len > 0
                                              ? std::string_view(name, ::strnlen(name, event.len))
                                              : std::string_view{};
            // An overflow means lost events, and a self event means the directory itself changed,
            // so both count whatever the name; names starting with a dot never do.
            if ((event.mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF)) != 0 ||
                (!text.empty() && text.front() != '.' &&
                 (EndsWith(text, ".dev") || EndsWith(text, ".sock")))) {
                relevant = true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        }
    }
    return relevant;
}
