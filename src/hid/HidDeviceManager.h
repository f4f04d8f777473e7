#pragma once

#include "hid/HidDevice.h"
#include "hid/HidDeviceSource.h"
#include "hid/HidEvents.h"
#include "hid/HidTypes.h"

#include "hid/HidUnavailableDevice.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class HidBackend;
class HidChangeMonitor;
class WindowThreadHandOff;

// The one place the rest of the updater sees HID devices through. It keeps a
// list of the present devices of its source, rescans it whenever the source
// says devices changed, tells its owner what arrived and vanished, and hands
// devices out for exclusive use (check-out) and takes them back (check-in).
//
// Lives on the window's thread; every operation and every event runs there.
// Input reports of checked-out devices arrive through OnDeviceData, which
// every device takes from the controller when it is created.
//
// Events are plain members: assign them before the first scan runs (the
// first scan is queued when the controller is created and runs once the
// window's event loop turns). To change OnDeviceData, OnDeviceDataError,
// OnDeviceUnplug or OnDeviceChange later, use the Set... functions, which
// also hand the new handler to the devices that carry the old one.
//
// The hand-off must outlive the controller and every device checked out of
// it: the devices' readers deliver through it.
class HidDeviceManager : public QObject {
    Q_OBJECT
  public:
    // The change parameter of the scan queued at creation; it always ends
    // with OnDeviceChange.
    static constexpr std::int32_t kFirstScanParam = -1;

    explicit HidDeviceManager(WindowThreadHandOff& handOff, HidDeviceSource source = {},
                              QObject* parent = nullptr);
    // Over a backend of the caller's: a real one with a fault in front of it
    // in the tests.
    HidDeviceManager(WindowThreadHandOff& handOff, std::shared_ptr<HidBackend> backend,
                     QObject* parent = nullptr);
    ~HidDeviceManager() override;

    HidDeviceManager(const HidDeviceManager&) = delete;
    HidDeviceManager& operator=(const HidDeviceManager&) = delete;

    // --- events
    HidPlugHandler OnArrival;
    HidListChangedHandler OnDeviceChange;
    HidEnumerateHandler OnEnumerate;
    HidReportHandler OnDeviceData;
    HidReadErrorHandler OnDeviceDataError;
    HidPlugHandler OnDeviceUnplug;
    HidPlugHandler OnRemoval;

    void SetOnDeviceData(HidReportHandler handler);
    void SetOnDeviceDataError(HidReadErrorHandler handler);
    void SetOnDeviceUnplug(HidPlugHandler handler);
    // Stores the handler and runs a scan at once.
    void SetOnDeviceChange(HidListChangedHandler handler);

    // --- properties
    int DevThreadSleepTime() const { return devThreadSleepTime_; }
    // Passes the value to every device still at the old value.
    void SetDevThreadSleepTime(int milliseconds);
    std::string Version() const { return "1.0.32"; }
    void SetVersion(const std::string& /*ignored*/) {}
    const HidGuid& InterfaceClassGuid() const { return interfaceClassGuid_; }
    const HidDeviceSource& Source() const { return source_; }
    // Whether device changes are watched (the system's HID functions bound
    // and the source watchable).
    bool Watching() const { return monitor_ != nullptr; }

    const std::vector<HidDevice*>& DeviceList() const { return deviceList_; }
    int CheckedInCount() const { return checkedInCount_; }
    int CheckedOutCount() const { return checkedOutCount_; }
    int UnpluggedCount() const { return unpluggedCount_; }
    bool ScanActive() const { return scanActive_; }
    std::int32_t LastChangeParam() const { return lastChangeParam_; }

    // --- operations
    // Offers each plugged-in device to OnEnumerate in list order; stops after
    // the first false. The number of devices offered.
    int Enumerate();

    // Every check-out first sets HidDev to nullptr; true when one was found.
    bool CheckOut(HidDevice*& HidDev);
    bool CheckOutByIndex(HidDevice*& HidDev, int Idx);
    // ProductID -1 matches any product of the vendor.
    bool CheckOutByID(HidDevice*& HidDev, int VendorID, int ProductID);
    bool CheckOutByProductName(HidDevice*& HidDev, const std::u16string& ProductName);
    bool CheckOutByVendorName(HidDevice*& HidDev, const std::u16string& VendorName);
    bool CheckOutByClass(HidDevice*& HidDev, const std::string& ClassName);
    bool CheckOutByCallback(HidDevice*& HidDev, HidDeviceFilter Check);
    // The common step of every check-out: the device at Idx when Check is
    // true and it is not checked out yet.
    bool CheckThisOut(HidDevice*& HidDev, int Idx, bool Check);
    // Gives a device back (an unplugged one is destroyed); HidDev becomes nullptr.
    void CheckIn(HidDevice*& HidDev);

    int CountByID(int VendorID, int ProductID);
    int CountByProductName(const std::u16string& ProductName);
    int CountByVendorName(const std::u16string& VendorName);
    int CountByClass(const std::string& ClassName);
    int CountByCallback(HidDeviceFilter Check);

    // One scan of the source.
    void DeviceChange();

    // The nodes the last successful scan saw but could not list, with why
    // (no permission, in use by another updater, an unreadable descriptor).
    const std::vector<HidUnavailableDevice>& UnavailableDevices() const { return unavailable_; }

    // A device-change notification with its parameter: runs one scan, or,
    // when a scan is running (a handler of that scan waits in a modal loop),
    // one more scan after it.
    void EventPipe(std::int32_t changeParam);

    // The version of the bound device-setup library (libudev), or empty.
    static std::string HidVersion();

  private:
    friend class HidDevice;

    void Start(std::shared_ptr<HidBackend> backend);
    bool IsListed(const HidDevice* device, std::uint64_t serial) const;
    bool DoEnumerate(HidDevice* device, int index);
    void DoArrival(HidDevice* device);
    void DoRemoval(HidDevice* device);
    void DoDeviceChange();
    void CloseAllHandles(HidDevice* device);
    template <typename Match>
    bool CheckOutFirst(HidDevice*& HidDev, Match match);
    template <typename Match>
    int CountPlugged(Match match);
    void WarnOnce(const std::string& key, const std::string& message);

    WindowThreadHandOff& handOff_;
    HidDeviceSource source_;
    std::shared_ptr<HidBackend> backend_;
    bool setupApiBound_ = false;
    HidGuid interfaceClassGuid_ = kHidInterfaceClassGuid;
    std::unique_ptr<HidChangeMonitor> monitor_;

    std::vector<HidDevice*> deviceList_;
    int checkedInCount_ = 0;
    int checkedOutCount_ = 0;
    int unpluggedCount_ = 0;
    int devThreadSleepTime_ = 100;
    bool scanActive_ = false;
    bool rescanPending_ = false;
    bool listingFailed_ = false;
    std::vector<HidUnavailableDevice> unavailable_;
    // Runs a scan every second while another process holds a unit: letting
    // go of a lock sends no device notice.
    QTimer* inUseRescanTimer_ = nullptr;
    std::int32_t lastChangeParam_ = 0;

    // Which assignment the handlers above came from (see HidDevice).
    std::uint64_t dataEventToken_ = 0;
    std::uint64_t dataErrorEventToken_ = 0;
    std::uint64_t unplugEventToken_ = 0;
    std::uint64_t nextEventToken_ = 1;

    std::set<std::string> warned_;
};
