#pragma once

#include <cstdint>
#include <functional>

class QObject;
class TJvHidDevice;

// The controller's and devices' events. HidDev is the device concerned; it
// stays valid for the length of the call.

// A device arrived, was removed, or was unplugged.
using TJvHidPlugEvent = std::function<void(TJvHidDevice* HidDev)>;

// One device offered by Enumerate; Idx is its position in the device list.
// Return true to go on.
using TJvHidEnumerateEvent = std::function<bool(TJvHidDevice* HidDev, int Idx)>;

// One input report: ReportID is its byte 0, Data the rest (Size bytes),
// valid only during the call.
using TJvHidDataEvent = std::function<void(TJvHidDevice* HidDev, std::uint8_t ReportID,
                                           const void* Data, std::uint16_t Size)>;

// A read could not be started; Error is the system's error number.
using TJvHidDataErrorEvent = std::function<void(TJvHidDevice* HidDev, std::uint32_t Error)>;

// A scan changed the device list; Sender is the controller.
using TNotifyEvent = std::function<void(QObject* Sender)>;

// A device filter for CheckOutByCallback and CountByCallback.
using TJvHidCheckCallback = bool (*)(TJvHidDevice* HidDev);

// Which of a device's two extra handles an operation means.
enum class TJvHidOpenExMode { omhRead, omhWrite };
