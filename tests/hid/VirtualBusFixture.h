#pragma once

#include "hid/HidDeviceManager.h"
#include "sim/bus/VirtualBusDevice.h"
#include "support/TempDir.h"
#include "threading/WindowThreadHandOff.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hidtest {

// A vendor-defined device like the unit: one 64-byte input and one 64-byte
// output report, no report IDs, so the caps give 65 / 65 / 0.
// clang-format off
inline const std::vector<std::uint8_t> kUnitDescriptor = {
    0x06, 0x00, 0xFF,  // Usage Page (vendor 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x40,        //   Report Count (64)
    0x09, 0x01,        //   Usage (1)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x95, 0x40,        //   Report Count (64)
    0x09, 0x01,        //   Usage (1)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0xC0,              // End Collection
};

// Numbered reports: input 1 (4 bytes), input 2 (8 bytes), output 3 (2 bytes).
inline const std::vector<std::uint8_t> kNumberedDescriptor = {
    0x06, 0x00, 0xFF,  // Usage Page (vendor 0xFF00)
    0x09, 0x02,        // Usage (2)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x85, 0x01,        //   Report ID (1)
    0x95, 0x04,        //   Report Count (4)
    0x09, 0x01,        //   Usage (1)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x85, 0x02,        //   Report ID (2)
    0x95, 0x08,        //   Report Count (8)
    0x09, 0x01,        //   Usage (1)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x85, 0x03,        //   Report ID (3)
    0x95, 0x02,        //   Report Count (2)
    0x09, 0x01,        //   Usage (1)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0xC0,              // End Collection
};
// clang-format on

inline constexpr std::uint16_t kVendor = 0x0168;
inline constexpr std::uint16_t kRunProduct = 0x0821;
inline constexpr std::uint16_t kBootProduct = 0x0904;

// Runs the window's event loop until done() holds or a generous time-out
// passes; returns done().
template <typename Done>
bool PumpUntil(Done done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// Runs the event loop for a while, for checks that something does NOT happen.
void PumpFor(int milliseconds);

// One virtual device, with what the host wrote to it.
struct TestDevice {
    std::unique_ptr<VirtualBusDevice> bus;
    std::shared_ptr<std::vector<std::vector<std::uint8_t>>> received;
    std::shared_ptr<std::mutex> receivedMutex;
    // When set, the device answers each output report with its data as an
    // input report.
    std::shared_ptr<std::atomic<bool>> echo;
    std::size_t ReceivedCount() const;
};

// A private bus directory, a hand-off and a controller over the bus, and a
// count of OnDeviceChange calls.
class VirtualBusFixture : public ::testing::Test {
  protected:
    VirtualBusFixture();
    ~VirtualBusFixture() override;

    // Creates the controller (after devices attached before start-up) and
    // runs its first scan; over the bus, or over the backend given.
    void StartController(std::shared_ptr<HidBackend> backend = nullptr);

    // Attaches a device named name and waits for the scan that lists it.
    TestDevice& Attach(const std::string& name, std::uint16_t product,
                       const std::vector<std::uint8_t>& descriptor = kUnitDescriptor,
                       bool waitForScan = true);
    // Detaches it and waits for the scan that notices.
    void Detach(const std::string& name, bool waitForScan = true);
    // The same device again, with a new instance.
    void Reattach(const std::string& name, bool waitForScan = true);

    // Waits until OnDeviceChange has been called `count` times in all.
    bool WaitForChanges(int count);

    int IndexOf(const std::string& name) const;

    TempDir busDir_{"hid"};
    std::unique_ptr<WindowThreadHandOff> handOff_;
    std::unique_ptr<HidDeviceManager> controller_;
    std::map<std::string, TestDevice> devices_;
    std::map<std::string, VirtualDeviceIdentity> identities_;
    int changes_ = 0;
};

}  // namespace hidtest
