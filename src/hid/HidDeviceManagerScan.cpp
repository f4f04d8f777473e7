// The controller's scan: a fresh list from the source, compared with the
// device list by DeviceInstance.
#include "hid/HidBackend.h"
#include "hid/HidDeviceManager.h"
#include "hid/HidErrors.h"
#include "hid/HidLog.h"
#include "hid/UnitLock.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <set>
#include <utility>

void HidDeviceManager::EventPipe(std::int32_t changeParam) {
    // A notification that arrives while a handler of the running scan waits
    // in a modal loop is not nested: it asks for one more scan once this one
    // is over, so a unit plugged in meanwhile is not missed.
    if (scanActive_) {
        rescanPending_ = true;
        return;
    }
    lastChangeParam_ = changeParam;
    scanActive_ = true;
    do {
        rescanPending_ = false;
        try {
            DeviceChange();
        } catch (const std::exception& error) {
            // Handlers report their own failures; the event loop must go on.
            qCCritical(lcHid) << "a device-change handler failed:" << error.what();
        } catch (...) {
            qCCritical(lcHid) << "a device-change handler failed with an unknown exception";
        }
    } while (rescanPending_);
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
    auto listing = backend_ != nullptr
                       ? backend_->Scan()
                       : std::optional<std::vector<std::unique_ptr<HidDeviceInfo>>>(std::in_place);
    if (!listing) {
        // A failed listing is no news: every device keeps its place, so a
        // udev hiccup never unplugs the unit being updated.
        if (!listingFailed_)
            qCWarning(lcHid) << "the device list could not be read; kept as it was";
        listingFailed_ = true;
        for (const HidDevice* device : deviceList_) {
            if (device->PluggedIn()) present.insert(device->PnPInfo().DeviceInstance);
        }
    } else {
        listingFailed_ = false;
        std::vector<HidUnavailableDevice> unavailable;
        auto describe = [](const HidDeviceInfo& info) {
            HidUnavailableDevice entry;
            entry.node = info.DevicePath;
            entry.portPath = info.PortPath;
            if (!info.HardwareID.empty()) {
                ParseHidId(info.HardwareID.front(), entry.vendorId, entry.productId);
            }
            return entry;
        };
        for (auto& info : *listing) {
            const std::uint64_t instance = info->DeviceInstance;
            if (present.count(instance) != 0) continue;
            const auto listedAt = std::find_if(
                deviceList_.begin(), deviceList_.end(), [instance](const HidDevice* device) {
                    return device->PluggedIn() && device->PnPInfo().DeviceInstance == instance;
                });
            const bool listed = listedAt != deviceList_.end();
            // A unit that another updater holds is not ours to list (nor to
            // keep listed): it comes back when that updater lets go of it.
            // One this process holds is checked out and stays.
            const bool heldHere = listed && (*listedAt)->CheckedOut();
            if (!heldHere && !info->LockPath.empty()) {
                if (const auto holder = UnitLockHolder(info->LockPath)) {
                    HidUnavailableDevice entry = describe(*info);
                    entry.reason = HidUnavailableReason::InUse;
                    entry.lockHolder = *holder;
                    unavailable.push_back(std::move(entry));
                    continue;
                }
            }
            if (listed) {
                present.insert(instance);
                continue;
            }
            // Described before the device takes the description over.
            HidUnavailableDevice entry = describe(*info);
            try {
                fresh.emplace_back(
                    new HidDevice(HidDevice::ControllerKey{}, std::move(info), *this));
                present.insert(instance);
            } catch (const HidUnavailableError& error) {
                qCDebug(lcHid) << "device left out of this scan:" << error.what();
                entry.reason = error.Reason();
                entry.error = error.Error();
                unavailable.push_back(std::move(entry));
            } catch (const std::exception& error) {
                qCDebug(lcHid) << "device left out of this scan:" << error.what();
            }
        }
        // Told once per node and reason, not at every scan.
        for (const HidUnavailableDevice& entry : unavailable) {
            WarnOnce(entry.node + "#" + std::to_string(static_cast<int>(entry.reason)),
                     entry.Describe());
        }
        const bool anyInUse = std::any_of(
            unavailable.begin(), unavailable.end(),
            [](const auto& entry) { return entry.reason == HidUnavailableReason::InUse; });
        if (!std::equal(unavailable.begin(), unavailable.end(), unavailable_.begin(),
                        unavailable_.end(),
                        [](const auto& a, const auto& b) { return a.SameProblemAs(b); })) {
            changed = true;
        }
        unavailable_ = std::move(unavailable);
        if (inUseRescanTimer_ != nullptr && anyInUse != inUseRescanTimer_->isActive()) {
            if (anyInUse) {
                inUseRescanTimer_->start();
            } else {
                inUseRescanTimer_->stop();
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
