// Enumeration, check-out, check-in and counting. A device is accessible
// (may be opened and asked for its names) while one of these calls a handler
// about it; afterwards, one that was not checked out has its handles closed.
#include "hid/HidDeviceManager.h"

#include "hid/ErrnoText.h"
#include "hid/HidLog.h"

#include <cerrno>
#include <cstring>

#include <utility>
#include <vector>

// Only plugged-in devices are offered and counted. The device whose handler returns false is
// counted too. For example, with [plugged, unplugged, plugged] and a handler answering true then
// false, the result is 2. Without an OnEnumerate handler, DoEnumerate answers false, so the result
// is 1 whenever any device is plugged in.
int HidDeviceManager::Enumerate() {
    int visited = 0;
    // By position, since a handler may check in (and so remove) a device.
    for (std::size_t i = 0; i < deviceList_.size(); ++i) {
        HidDevice* device = deviceList_[i];
        if (!device->PluggedIn()) continue;
        ++visited;
        if (!DoEnumerate(device, static_cast<int>(i))) break;
    }
    return visited;
}

// The serial is read before the handler runs. Afterwards IsListed(device, serial) tells whether
// this same object is still in the list; when a handler has checked in and destroyed it, the
// device is not touched again. inEventCall_ keeps the device accessible during the handler, and it
// is reset only while the object still exists.
bool HidDeviceManager::DoEnumerate(HidDevice* device, int index) {
    if (!OnEnumerate) return false;
    const std::uint64_t serial = device->serial_;
    device->inEventCall_ = true;
    const bool goOn = OnEnumerate(device, index);
    if (IsListed(device, serial)) {
        device->inEventCall_ = false;
        // A device the handler checked out keeps its handles for its owner. Any other device is
        // closed again.
        if (!device->CheckedOut()) CloseAllHandles(device);
    }
    return goOn;
}

// A false Check or an Idx outside 0..size-1 fails without touching HidDev; the callers reset it. A
// device with an empty LockPath is checked out without taking any lock.
bool HidDeviceManager::CheckThisOut(HidDevice*& HidDev, int Idx, bool Check) {
    if (!Check || Idx < 0 || static_cast<std::size_t>(Idx) >= deviceList_.size()) return false;
    HidDevice* device = deviceList_[static_cast<std::size_t>(Idx)];
    if (device->CheckedOut()) return false;
    // The lock makes this process the unit's only updater; without it the
    // device is not ours to talk to (another updater took it since the scan).
    const std::string& lockPath = device->PnPInfo().LockPath;
    if (!lockPath.empty()) {
        UnitLock lock = UnitLock::Take(lockPath);
        if (!lock.Held()) {
            qCInfo(lcHid) << "cannot check out" << device->PnPInfo().DevicePath.c_str()
                          << ": its lock is held elsewhere (" << ErrnoText(errno).c_str() << ")";
            return false;
        }
        // The lock moves into the device, so it is held for as long as the device stays checked
        // out. CheckIn releases it by assigning an empty UnitLock.
        device->unitLock_ = std::move(lock);
    }
    HidDev = device;
    device->checkedOut_ = true;
    // Each successful check-out moves one device from the checked-in count to the checked-out
    // count. CheckIn reverses this only for a device that is still plugged in.
    ++checkedOutCount_;
    --checkedInCount_;
    device->StartThread();
    return true;
}

template <typename Match>
bool HidDeviceManager::CheckOutFirst(HidDevice*& HidDev, Match match) {
    // match is asked about every device in list order, checked-out ones included; CheckThisOut
    // rejects those. The first device taken wins.
    HidDev = nullptr;
    for (std::size_t i = 0; i < deviceList_.size(); ++i) {
        if (CheckThisOut(HidDev, static_cast<int>(i), match(deviceList_[i]))) return true;
    }
    return false;
}

bool HidDeviceManager::CheckOut(HidDevice*& HidDev) {
    return CheckOutFirst(HidDev, [](HidDevice*) { return true; });
}

// A negative or too-large Idx returns false with HidDev nullptr.
bool HidDeviceManager::CheckOutByIndex(HidDevice*& HidDev, int Idx) {
    HidDev = nullptr;
    return CheckThisOut(HidDev, Idx, true);
}

bool HidDeviceManager::CheckOutByID(HidDevice*& HidDev, int VendorID, int ProductID) {
    return CheckOutFirst(HidDev, [&](HidDevice* device) {
        return device->Attributes().VendorID == VendorID &&
               (ProductID == -1 || device->Attributes().ProductID == ProductID);
    });
}

bool HidDeviceManager::CheckOutByProductName(HidDevice*& HidDev,
                                             const std::u16string& ProductName) {
    HidDev = nullptr;
    // An empty name fails at once, so it never selects a device whose name reads back empty.
    if (ProductName.empty()) return false;
    return CheckOutFirst(
        HidDev, [&](HidDevice* device) { return device->GetProductName() == ProductName; });
}

bool HidDeviceManager::CheckOutByVendorName(HidDevice*& HidDev, const std::u16string& VendorName) {
    HidDev = nullptr;
    if (VendorName.empty()) return false;
    return CheckOutFirst(HidDev,
                         [&](HidDevice* device) { return device->GetVendorName() == VendorName; });
}

bool HidDeviceManager::CheckOutByClass(HidDevice*& HidDev, const std::string& ClassName) {
    HidDev = nullptr;
    if (ClassName.empty()) return false;
    return CheckOutFirst(
        HidDev, [&](HidDevice* device) { return device->PnPInfo().DeviceClass == ClassName; });
}

// The callback runs with inEventCall_ set, so it may open the device and read its names. A device
// it destroys is skipped, and the search goes on from the next index.
bool HidDeviceManager::CheckOutByCallback(HidDevice*& HidDev, HidDeviceFilter Check) {
    HidDev = nullptr;
    if (Check == nullptr) return false;
    for (std::size_t i = 0; i < deviceList_.size(); ++i) {
        HidDevice* device = deviceList_[i];
        if (device->CheckedOut()) continue;
        const std::uint64_t serial = device->serial_;
        device->inEventCall_ = true;
        const bool wanted = Check(device);
        if (!IsListed(device, serial)) continue;
        // The callback may have changed the list; the device's place now.
        std::size_t at = 0;
        while (deviceList_[at] != device) ++at;
        const bool taken = CheckThisOut(HidDev, static_cast<int>(at), wanted);
        device->inEventCall_ = false;
        if (taken) return true;
        // A device the callback did not pick has its handles closed before the next one is asked.
        CloseAllHandles(device);
        // Resuming after the device's current place keeps the scan in step. For example, if the
        // device was at 3 and the callback checked in the device at 1, it is now at 2; i becomes
        // 2, and the loop's ++i visits the device that was at 4.
        i = at;
    }
    return false;
}

// HidDev is cleared before anything else, so the caller never holds a pointer to a device deleted
// below. The thread is stopped before the handles it reads are closed.
void HidDeviceManager::CheckIn(HidDevice*& HidDev) {
    if (HidDev == nullptr) return;
    HidDevice* device = HidDev;
    HidDev = nullptr;
    device->StopThread();
    CloseAllHandles(device);
    device->unitLock_ = UnitLock();
    if (device->PluggedIn()) {
        device->checkedOut_ = false;
        --checkedOutCount_;
        ++checkedInCount_;
    } else {
        // Gone and given back: its destructor takes it out of the list.
        delete device;
    }
}

template <typename Match>
int HidDeviceManager::CountPlugged(Match match) {
    // Unlike the check-outs, counting neither sets inEventCall_ nor closes handles. Unplugged
    // devices are never counted.
    int count = 0;
    for (HidDevice* device : deviceList_) {
        if (device->PluggedIn() && match(device)) ++count;
    }
    return count;
}

int HidDeviceManager::CountByID(int VendorID, int ProductID) {
    return CountPlugged([&](HidDevice* device) {
        return device->Attributes().VendorID == VendorID &&
               (ProductID == -1 || device->Attributes().ProductID == ProductID);
    });
}

int HidDeviceManager::CountByProductName(const std::u16string& ProductName) {
    return CountPlugged([&](HidDevice* device) { return device->GetProductName() == ProductName; });
}

int HidDeviceManager::CountByVendorName(const std::u16string& VendorName) {
    return CountPlugged([&](HidDevice* device) { return device->GetVendorName() == VendorName; });
}

int HidDeviceManager::CountByClass(const std::string& ClassName) {
    return CountPlugged(
        [&](HidDevice* device) { return device->PnPInfo().DeviceClass == ClassName; });
}

// A null callback counts 0.
int HidDeviceManager::CountByCallback(HidDeviceFilter Check) {
    if (Check == nullptr) return 0;
    // Serials taken up front: a callback may destroy devices of the snapshot.
    std::vector<std::pair<HidDevice*, std::uint64_t>> devices;
    for (HidDevice* device : deviceList_) devices.emplace_back(device, device->serial_);
    int count = 0;
    for (const auto& [device, serial] : devices) {
        if (!IsListed(device, serial) || !device->PluggedIn()) continue;
        device->inEventCall_ = true;
        const bool counted = Check(device);
        // A device the callback destroyed is not counted, even if the callback answered true.
        if (!IsListed(device, serial)) continue;
        device->inEventCall_ = false;
        if (counted) ++count;
        // Devices that are not checked out are closed again after the callback, as in DoEnumerate.
        if (!device->CheckedOut()) CloseAllHandles(device);
    }
    return count;
}
