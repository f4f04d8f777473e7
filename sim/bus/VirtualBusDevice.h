#pragma once

#include "sim/bus/VirtualDeviceIdentity.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One device on a virtual bus directory: it listens on DIR/N.sock (a Unix
// SOCK_SEQPACKET socket) and describes itself in DIR/N.dev. Each host
// connection plays the part of one open file on a hidraw node: every input
// report goes to every open connection, and output reports come from any of
// them. Reports sent before a connection was made are not replayed to it.
//
// Threads: a service thread of the device's own accepts connections and
// receives output reports; it calls the output handler with no lock held.
// SendInputReport may be called from any thread, the handler included.
// Attach, Detach and the destructor are control calls; Detach may also be
// called from inside the output handler. The destructor must not be.
class VirtualBusDevice {
  public:
    // Called on the device's own service thread with each datagram a host
    // sent (report ID first, as the host writes it to a hidraw node).
    using OutputHandler = std::function<void(const std::uint8_t* data, std::size_t size)>;

    // The largest datagram taken from a host, as a hidraw node refuses writes
    // beyond its buffer; a longer one is dropped whole.
    static constexpr std::size_t kMaxReportBytes = 16384;

    VirtualBusDevice(std::string busDir, std::string name);
    ~VirtualBusDevice();  // detaches

    VirtualBusDevice(const VirtualBusDevice&) = delete;
    VirtualBusDevice& operator=(const VirtualBusDevice&) = delete;

    // Creates the bus directory (mode 0700) if it is missing, listens on
    // N.sock, then publishes N.dev (written under a temporary name and
    // renamed, so an N.dev that exists is complete). Files left by a device
    // that died without detaching are cleared; a live device of the same name
    // makes this fail. Every attach gets a new instance number.
    bool Attach(const VirtualDeviceIdentity& identity, OutputHandler handler, std::string* error);

    // Removes N.dev, then N.sock, then closes every connection (the host's
    // next read or write fails, as on a node that vanished) and stops the
    // service thread. From inside the output handler the thread ends once
    // the handler has returned.
    void Detach();

    // Exactly the bytes a host's read(2) on a hidraw node would return (no
    // report-ID byte for a device without numbered reports). A connection
    // whose host does not read drops the report when its queue is full, as a
    // hidraw node drops reports nobody reads.
    void SendInputReport(const std::uint8_t* data, std::size_t size);

    bool Attached() const;
    std::uint64_t Instance() const;  // of the current or last attachment; 0 before the first
    std::size_t ConnectionCount() const;

    const std::string& BusDir() const { return busDir_; }
    const std::string& Name() const { return name_; }
    std::string SocketPath() const;
    std::string DevicePath() const;

  private:
    enum class State { Detached, Attaching, Attached };

    void Serve();
    void RemoveConnection(int fd);  // service thread
    bool ClearStaleFiles(std::string* error);

    const std::string busDir_;
    const std::string name_;

    // Everything below is guarded by mutex_, except handler_, which Attach
    // sets before it starts the service thread and only the thread reads.
    // Only the service thread (or Attach/the destructor after joining it)
    // closes the descriptors, so the service thread may use them outside the
    // lock; Detach and SendInputReport use them only under it.
    mutable std::mutex mutex_;
    State state_ = State::Detached;
    bool stopping_ = false;
    std::uint64_t instance_ = 0;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::vector<int> connections_;
    std::thread thread_;
    OutputHandler handler_;
};
