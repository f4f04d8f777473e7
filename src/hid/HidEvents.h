#pragma once

#include <cstdint>
#include <functional>

class QObject;
class HidDevice;

// The controller's and devices' events. HidDev is the device concerned; it
// stays valid for the length of the call.

// A device arrived, was removed, or was unplugged.
using HidPlugHandler = std::function<void(HidDevice* HidDev)>;

// One device offered by Enumerate; Idx is its position in the device list.
// Return true to go on.
using HidEnumerateHandler = std::function<bool(HidDevice* HidDev, int Idx)>;

// One input report: ReportID is its byte 0, Data the rest (Size bytes),
// valid only during the call.
using HidReportHandler = std::function<void(HidDevice* HidDev, std::uint8_t ReportID,
                                            const void* Data, std::uint16_t Size)>;

// A read could not be started; Error is the system's error number.
using HidReadErrorHandler = std::function<void(HidDevice* HidDev, std::uint32_t Error)>;

// A scan changed the device list; Sender is the controller.
using HidListChangedHandler = std::function<void(QObject* Sender)>;

// A device filter for CheckOutByCallback and CountByCallback.
using HidDeviceFilter = bool (*)(HidDevice* HidDev);

// Which of a device's two extra handles an operation means.
enum class HidOpenMode { Read, Write };
