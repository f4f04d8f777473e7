#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

class HidDevice;
class WindowThreadHandOff;

// The reader of one checked-out device. It keeps one read outstanding: it
// waits for a report in slices of the device's ThreadSleepTime, reads it, and
// hands it to the device's data handler on the window's thread, waiting until
// the handler has returned. So reports arrive one at a time, in the order
// read, on the window's thread, and Data is valid only during the call.
//
// Report layout as delivered: byte 0 the report ID, the data from byte 1,
// Size = bytes read - 1. A device without numbered reports gives hidraw
// reports without the ID byte; the reader puts a 0 in front.
//
// Only HidDevice::StartThread makes readers, and StopThread ends them.
class HidReportReader {
  public:
    // Readers come only from StartThread; this raises HidManagerError.
    HidReportReader();
    // The thread must have been stopped (Stop) before.
    ~HidReportReader();

    HidReportReader(const HidReportReader&) = delete;
    HidReportReader& operator=(const HidReportReader&) = delete;

    bool Terminated() const;

  private:
    friend class HidDevice;
    struct Shared;
    struct DeviceKey {};

    // Window's thread. capacity is the device's InputReportByteLength.
    HidReportReader(const DeviceKey&, HidDevice& device, WindowThreadHandOff& handOff,
                    std::size_t capacity);

    // Window's thread: ends the thread and waits for it, except when called
    // from inside this reader's own delivery: the thread is then blocked in
    // that delivery and ends by itself once it has returned, touching
    // nothing of the device.
    void Stop();

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};
