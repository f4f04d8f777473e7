#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace simtest {

// The host end of one bus connection, with plain sockets: what a hidraw node
// opened by the updater would be.
class HostConnection {
  public:
    HostConnection() = default;
    ~HostConnection();
    HostConnection(HostConnection&& other) noexcept;
    HostConnection& operator=(HostConnection&&) = delete;
    HostConnection(const HostConnection&) = delete;

    bool Connect(const std::string& socketPath);
    bool Write(const std::vector<std::uint8_t>& datagram);
    // One datagram, or nothing within the time-out. An empty vector with
    // *closed set means the device closed the connection.
    std::optional<std::vector<std::uint8_t>> Read(std::chrono::milliseconds timeout,
                                                  bool* closed = nullptr);
    void Close();
    int Fd() const { return fd_; }

  private:
    int fd_ = -1;
};

// The key=value lines of an N.dev file; empty when it cannot be read.
std::map<std::string, std::string> ReadDeviceFile(const std::string& path);

bool PathExists(const std::string& path);

// The names in a directory, sorted, dot files included; empty when it is missing.
std::vector<std::string> ListDir(const std::string& path);

// Polls cond every millisecond until it holds or the time-out runs out.
bool WaitFor(const std::function<bool()>& cond,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace simtest
