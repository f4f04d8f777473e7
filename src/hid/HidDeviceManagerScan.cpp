// The controller's scan: a fresh list from the source, compared with the
// device list by DeviceInstance.
#include "hid/HidBackend.h"
#include "hid/HidDeviceManager.h"
#include "hid/HidLog.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <set>
#include <utility>

void HidDeviceManager::EventPipe(std::int32_t changeParam) {
    // A notification that arrives while a handler of the running scan waits
    // in a modal loop is dropped, not nested.
    if (scanActive_) return;
    lastChangeParam_ = changeParam;
    scanActive_ = true;
    try {
        DeviceChange();
    } catch (const std::exception& error) {
        // Handlers report their own failures; the event loop must go on.
        qCCritical(lcHid) << "a device-change handler failed:" << error.what();
    } catch (...) {
        qCCritical(lcHid) << "a device-change handler failed with an unknown exception";
    }
    scanActive_ = false;
}

void HidDeviceManager::DeviceChange() {
    bool changed = lastChangeParam_ == kFirstScanParam;

    // 1. The devices present now. A device already listed and plugged in is
    //    not opened again: its listing shows it is there, and a transient
    //    failure to open it (a busy node, a full connection backlog) must not
    //    make it look unplugged. A new device that cannot be opened or
    //    identified is left out; the next scan tries again. Held here until
    //    listed, so a handler that throws leaks nothing.
    std::set<std::uint64_t> present;
    std::vector<std::unique_ptr<HidDevice>> fresh;
    if (backend_ != nullptr) {
        for (auto& info : backend_->Scan()) {
            const std::uint64_t instance = info->DeviceInstance;
            if (present.count(instance) != 0) continue;
            const bool listed = std::any_of(
                deviceList_.begin(), deviceList_.end(), [instance](const HidDevice* device) {
                    return device->PluggedIn() && device->PnPInfo().DeviceInstance == instance;
                });
            if (listed) {
                present.insert(instance);
                continue;
            }
            try {
                fresh.emplace_back(
                    new HidDevice(HidDevice::ControllerKey{}, std::move(info), *this));
                present.insert(instance);
            } catch (const std::exception& error) {
                qCDebug(lcHid) << "device left out of this scan:" << error.what();
            }
        }
    }

    // 2. Vanished devices, last to first. Handlers may check devices in (and
    //    so destroy them), so each one is looked up again after each call.
    //    Serials are taken up front: an earlier handler may have destroyed a
    //    later device of the snapshot.
    std::vector<std::pair<HidDevice*, std::uint64_t>> before;
    for (HidDevice* device : deviceList_) before.emplace_back(device, device->serial_);
    for (std::size_t i = before.size(); i-- > 0;) {
        const auto [device, serial] = before[i];
        if (!IsListed(device, serial)) continue;
        const bool there =
            device->PluggedIn() && present.count(device->PnPInfo().DeviceInstance) != 0;
        if (there) continue;
        changed = true;
        device->DoUnplug();
        if (!IsListed(device, serial)) continue;
        DoRemoval(device);
        if (!IsListed(device, serial) || device->CheckedOut()) continue;
        std::erase(deviceList_, device);
        // Unplugged and no longer listed: the destructor leaves the list alone.
        device->controller_ = nullptr;
        delete device;
    }

    // 3. Devices already listed (and still plugged in) keep their object; a
    //    handler above may have listed one meanwhile.
    for (auto& device : fresh) {
        for (const HidDevice* listed : deviceList_) {
            if (listed->PluggedIn() &&
                listed->PnPInfo().DeviceInstance == device->PnPInfo().DeviceInstance) {
                device->controller_ = nullptr;
                device.reset();
                break;
            }
        }
    }

    // 4. Arrivals, appended in scan order.
    for (auto& device : fresh) {
        if (device == nullptr) continue;
        HidDevice* arrived = device.release();
        deviceList_.push_back(arrived);
        changed = true;
        DoArrival(arrived);
    }

    // 5. The counters from the list as it is now.
    checkedInCount_ = 0;
    checkedOutCount_ = 0;
    unpluggedCount_ = 0;
    for (const HidDevice* device : deviceList_) {
        if (device->CheckedOut()) {
            ++checkedOutCount_;
        } else {
            ++checkedInCount_;
        }
        if (!device->PluggedIn()) ++unpluggedCount_;
    }
    checkedOutCount_ -= unpluggedCount_;

    if (changed) DoDeviceChange();
}
