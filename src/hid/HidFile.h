#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// One open file on a HID node: a hidraw character device, or a connection to
// a device of the virtual bus. Both carry one report per read or write, with
// the same bytes, so all report I/O of the HID layer goes through here.
//
// A device hands its open files out as shared_ptr: closing a handle drops the
// device's reference, and the descriptor is really closed when the last user
// (a reader in its wait, the link's worker in a write) lets go. So one thread
// never closes a descriptor another is using, and a descriptor number is
// never reused under a running call.
class HidFile {
  public:
    // Takes ownership of an open descriptor (closed on destruction).
    explicit HidFile(int fd);
    ~HidFile();

    HidFile(const HidFile&) = delete;
    HidFile& operator=(const HidFile&) = delete;

    int Fd() const { return fd_; }

    enum class Wait { Readable, TimedOut, Woken, Gone };

    // Waits up to timeoutMs for a report. wakeFd, when not -1, is a second
    // descriptor whose readability ends the wait early (Woken). Gone means
    // the node hung up or failed (unplugged node, device closed the
    // connection). poll is used rather than a non-blocking descriptor so that
    // the blocking write path of the same file is not affected.
    Wait WaitForReport(int timeoutMs, int wakeFd) const;

    // Reads one report into buffer; the byte count, or -1 on failure (errno
    // set), also when the device closed its end of a connection. A longer report is cut to
    // capacity, as read(2) on a hidraw node cuts it.
    long ReadReport(std::uint8_t* buffer, std::size_t capacity) const;

    // Writes one report, report ID first. written gets the bytes taken.
    // Never raises SIGPIPE: a connection whose device went away fails with
    // EPIPE instead.
    bool WriteReport(const std::uint8_t* buffer, std::size_t size, std::size_t& written) const;

  private:
    int fd_;
    bool isSocket_;
};

using HidFilePtr = std::shared_ptr<HidFile>;
