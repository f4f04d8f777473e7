#pragma once

#include <sys/types.h>
#include <optional>
#include <string>
#include <string_view>

// One updater per unit: while a unit is checked out its node carries an
// exclusive advisory lock (flock), so a second updater neither opens a
// conversation with it nor writes to it. The lock goes with the descriptor:
// it is released when the holder closes it or its process ends, however
// that happens.
class UnitLock {
  public:
    UnitLock() = default;
    ~UnitLock();
    UnitLock(UnitLock&& other) noexcept;
    UnitLock& operator=(UnitLock&& other) noexcept;
    UnitLock(const UnitLock&) = delete;
    UnitLock& operator=(const UnitLock&) = delete;

    // Takes the lock on path without waiting; an empty UnitLock with errno
    // set (EWOULDBLOCK when another process holds it).
    static UnitLock Take(const std::string& path);

    bool Held() const { return fd_ >= 0; }

  private:
    explicit UnitLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The process, other than this one, that holds a flock on path, read from
// /proc/locks: finding out takes no lock itself, so asking never gets in
// the holder's way.
std::optional<pid_t> UnitLockHolder(const std::string& path);

// The same from a /proc/locks text, for the file with this device and inode.
std::optional<pid_t> FindFlockHolder(std::string_view procLocks, unsigned major, unsigned minor,
                                     unsigned long inode, pid_t self);
