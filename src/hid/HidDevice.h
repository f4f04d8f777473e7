#pragma once

#include "hid/HidBackend.h"
#include "hid/HidDeviceInfo.h"
#include "hid/HidEvents.h"
#include "hid/HidFile.h"
#include "hid/HidTypes.h"
#include "hid/UnitLock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

class HidDeviceManager;
class HidReportReader;
class WindowThreadHandOff;

// One present HID node: what identifies it, up to three open handles made on
// demand, report I/O, descriptive queries, and - while it is checked out and
// has a data handler - a reader thread that hands each input report to the
// handler on the window's thread.
//
// Only the controller creates devices. Ownership follows the controller: it
// owns every listed device that is not checked out; a checked-out device
// belongs to its holder until CheckIn, and may be deleted by it at any time
// (a plugged-in one is then replaced in the list by a fresh device).
//
// Threads. Everything runs on the window's thread except:
// - the reader thread, which opens and drops the read handle and reads the
//   flags and ThreadSleepTime;
// - WriteFile, Caps/GetCaps, Attributes and IsAccessible, which the link's
//   worker may call while the reader runs.
// What they share is safe by construction: the flags and ThreadSleepTime are
// atomics; the handles change only under handleMutex_, which is held for
// bookkeeping only, never across a read, a write or a wait; a handle in use
// is a shared HidFile, so closing it never pulls a descriptor from under a
// read or a write. Attributes, the parsed descriptor and the caps are read
// when the device is created and never change afterwards.
class HidDevice {
  public:
    // Devices come only from the controller; this raises HidManagerError.
    HidDevice();
    ~HidDevice();

    HidDevice(const HidDevice&) = delete;
    HidDevice& operator=(const HidDevice&) = delete;

    // --- identity
    const HidDeviceInfo& PnPInfo() const { return *pnpInfo_; }
    const HIDD_ATTRIBUTES& Attributes() const { return attributes_; }
    HidDeviceManager* Controller() const { return controller_; }

    // --- state
    bool PluggedIn() const { return pluggedIn_.load(); }
    bool CheckedOut() const { return checkedOut_.load(); }
    bool InEventCall() const { return inEventCall_.load(); }
    // Plugged in, and checked out or inside a controller callback about it.
    // Every open and every descriptor query requires it.
    bool IsAccessible() const;
    bool ReadWriteAccess() const;
    bool HasReader() const { return readerThread_ != nullptr; }

    // --- handles
    bool OpenFile();
    bool OpenFileEx(HidOpenMode mode);
    void CloseFile();
    void CloseFileEx(HidOpenMode mode);
    bool IsFileOpen() const;
    bool IsFileExOpen(HidOpenMode mode) const;
    // A poll-based read has nothing in flight in the kernel; this reports
    // whether the handle exists, and the reader abandons its wait itself.
    bool CancelIO(HidOpenMode mode);

    // --- report I/O on the synchronous handle. buffer[0] is the report ID.
    // ReadFile blocks until a report arrives.
    bool ReadFile(void* buffer, std::uint32_t count, std::uint32_t& bytesRead);
    // Any thread (the link's worker writes while the reader reads).
    bool WriteFile(const void* buffer, std::uint32_t count, std::uint32_t& bytesWritten);
    // Any thread: the handle WriteFile writes through, opened on demand, or
    // nullptr. It stays valid when the device object goes (a write to a node
    // that has vanished fails), so a writer need not keep the device alive
    // for the length of a write.
    HidFilePtr WriteHandle() { return SyncFile(); }
    bool GetFeature(void* report, std::uint32_t size);
    bool SetFeature(const void* report, std::uint32_t size);
    // An ioctl on the synchronous handle.
    bool DeviceIoControl(unsigned long request, void* argument);

    // hidraw and the virtual bus have no counterpart for these. The bool
    // ones return false with errno EOPNOTSUPP; the others raise
    // HidClientError saying so. None of them pretends to have done its work.
    bool FlushQueue();
    HIDD_CONFIGURATION GetConfiguration();
    bool SetConfiguration(const HIDD_CONFIGURATION& configuration);
    std::uint32_t NumInputBuffers() const;
    std::uint32_t NumOverlappedBuffers() const;
    void SetNumInputBuffers(std::uint32_t count);
    void SetNumOverlappedBuffers(std::uint32_t count);
    std::vector<std::uint16_t> GetPhysicalDescriptor();
    std::u16string GetDeviceStringUnicode(std::uint8_t index);
    std::string GetDeviceStringAnsi(std::uint8_t index);

    // --- descriptions
    // The parsed report descriptor, once the device has been accessible;
    // nullptr before, or when it could not be read.
    PHIDP_PREPARSED_DATA GetPreparsedData();
    // Any thread. All zero until the device has been accessible.
    HIDP_CAPS GetCaps();
    HIDP_CAPS Caps() { return GetCaps(); }
    std::u16string GetVendorName();
    std::u16string GetProductName();
    std::u16string GetSerialNumber();
    // The string descriptor 0 languages: not exposed by hidraw or the
    // virtual bus, so this raises HidClientError.
    const std::vector<std::string>& GetLanguageStrings();
    HIDP_LINK_COLLECTION_NODE GetLinkCollectionNode(std::uint16_t index);

    // --- descriptor queries: HIDP_STATUS_NULL when not accessible, else the
    // parsing function's status, with the parameter members below.
    HidReportType ReportTypeParam() const { return reportTypeParam_; }
    std::uint16_t UsagePageParam() const { return usagePageParam_; }
    std::uint16_t LinkCollectionParam() const { return linkCollectionParam_; }
    std::uint16_t UsageParam() const { return usageParam_; }
    void SetReportTypeParam(HidReportType type);
    void SetUsagePageParam(std::uint16_t usagePage);
    void SetLinkCollectionParam(std::uint16_t linkCollection) {
        linkCollectionParam_ = linkCollection;
    }
    void SetUsageParam(std::uint16_t usage) { usageParam_ = usage; }
    std::uint32_t MaxDataListLength() const { return maxDataListLength_; }
    std::uint32_t MaxUsageListLength() const { return maxUsageListLength_; }
    std::uint32_t MaxButtonListLength() const { return maxButtonListLength_; }

    NTSTATUS GetSpecificButtonCaps(std::span<HIDP_BUTTON_CAPS> caps, std::uint16_t& count);
    NTSTATUS GetSpecificValueCaps(std::span<HIDP_VALUE_CAPS> caps, std::uint16_t& count);
    NTSTATUS GetButtonCaps(std::span<HIDP_BUTTON_CAPS> caps, std::uint16_t& count);
    NTSTATUS GetValueCaps(std::span<HIDP_VALUE_CAPS> caps, std::uint16_t& count);
    NTSTATUS GetData(std::span<HIDP_DATA> data, std::uint32_t& count,
                     std::span<const std::uint8_t> report);
    NTSTATUS SetData(std::span<const HIDP_DATA> data, std::uint32_t& count,
                     std::span<std::uint8_t> report);
    NTSTATUS GetUsages(std::span<USAGE> usages, std::uint32_t& count,
                       std::span<const std::uint8_t> report);
    NTSTATUS GetButtons(std::span<USAGE> usages, std::uint32_t& count,
                        std::span<const std::uint8_t> report);
    NTSTATUS GetUsagesEx(std::span<USAGE_AND_PAGE> usages, std::uint32_t& count,
                         std::span<const std::uint8_t> report);
    NTSTATUS GetButtonsEx(std::span<USAGE_AND_PAGE> usages, std::uint32_t& count,
                          std::span<const std::uint8_t> report);
    NTSTATUS SetUsages(std::span<const USAGE> usages, std::uint32_t& count,
                       std::span<std::uint8_t> report);
    NTSTATUS SetButtons(std::span<const USAGE> usages, std::uint32_t& count,
                        std::span<std::uint8_t> report);
    NTSTATUS UnsetUsages(std::span<const USAGE> usages, std::uint32_t& count,
                         std::span<std::uint8_t> report);
    NTSTATUS UnsetButtons(std::span<const USAGE> usages, std::uint32_t& count,
                          std::span<std::uint8_t> report);
    NTSTATUS GetUsageValue(std::uint32_t& value, std::span<const std::uint8_t> report);
    NTSTATUS GetScaledUsageValue(std::int32_t& value, std::span<const std::uint8_t> report);
    NTSTATUS SetUsageValue(std::uint32_t value, std::span<std::uint8_t> report);
    NTSTATUS SetScaledUsageValue(std::int32_t value, std::span<std::uint8_t> report);
    NTSTATUS GetUsageValueArray(std::span<std::uint8_t> value,
                                std::span<const std::uint8_t> report);
    NTSTATUS SetUsageValueArray(std::span<const std::uint8_t> value,
                                std::span<std::uint8_t> report);

    // --- reader and events
    int ThreadSleepTime() const { return threadSleepTime_.load(); }
    // Taken only from 10 to 10000 ms.
    void SetThreadSleepTime(int milliseconds);
    const HidReportHandler& DataEvent() const { return dataEvent_; }
    const HidReadErrorHandler& DataErrorEvent() const { return dataErrorEvent_; }
    const HidPlugHandler& UnplugEvent() const { return unplugEvent_; }
    // No handler stops the reader; a handler starts it when it may run.
    void SetDataEvent(HidReportHandler handler);
    void SetDataErrorEvent(HidReadErrorHandler handler) { dataErrorEvent_ = std::move(handler); }
    void SetUnplugEvent(HidPlugHandler handler) { unplugEvent_ = std::move(handler); }
    // Starts the reader when there is a data handler, the device is plugged
    // in and checked out, was opened read+write, and has no reader yet.
    void StartThread();
    // Ends the reader: at once when it is idle or waiting for its delivery,
    // within one wait slice when it is waiting for a report.
    void StopThread();

    // Device-side check-out: succeeds when the device has its controller, is
    // plugged in and not checked out.
    bool CheckOut();
    // The device vanished: close the handles, clear PluggedIn, call the
    // unplug handler once.
    void DoUnplug();

  private:
    friend class HidDeviceManager;
    friend class HidReportReader;

    struct ControllerKey {};

    // Opens and identifies the node; raises HidManagerError ("device cannot
    // be opened" / "device cannot be identified").
    HidDevice(const ControllerKey&, std::unique_ptr<HidDeviceInfo> info,
              HidDeviceManager& controller);

    HidFilePtr OpenSyncLocked();
    HidFilePtr SyncFile();
    long ReadReportWithId(const HidFile& file, std::uint8_t* buffer, std::size_t capacity) const;
    std::u16string ReadString(HidBackend::StringKind kind);
    void GetMax();

    // Reader thread: the read handle (opened when needed) or nullptr with
    // errno set; whether the device still holds that handle; let go of it.
    HidFilePtr StartRead();
    bool HoldsReadFile(const HidFilePtr& file) const;
    void DropReadFile(const HidFilePtr& file);
    std::size_t InputReportCapacity();

    // Window's thread, from the reader's deliveries.
    void DoData(std::uint8_t reportId, const std::uint8_t* data, std::uint16_t size);
    void DoDataError(std::uint32_t error);
    void DoConnectionLost();

    // Identifies this object among all devices ever made, so the controller
    // can tell a destroyed device from a new one at the same address.
    const std::uint64_t serial_;

    HidDeviceManager* controller_ = nullptr;  // cleared by the controller's destructor
    std::shared_ptr<const HidBackend> backend_;
    WindowThreadHandOff* handOff_ = nullptr;
    std::unique_ptr<HidDeviceInfo> pnpInfo_;

    std::atomic<bool> pluggedIn_{true};
    std::atomic<bool> checkedOut_{false};
    // Held from check-out to check-in (see UnitLock).
    UnitLock unitLock_;
    std::atomic<bool> inEventCall_{false};
    std::atomic<int> threadSleepTime_{100};

    mutable std::mutex handleMutex_;
    HidFilePtr syncFile_;           // guarded by handleMutex_
    HidFilePtr readFile_;           // guarded by handleMutex_
    HidFilePtr writeFile_;          // guarded by handleMutex_
    bool readWriteAccess_ = false;  // guarded by handleMutex_

    // Written while the device is created, read-only afterwards.
    HIDD_ATTRIBUTES attributes_;
    std::unique_ptr<const ParsedReportDescriptor> preparsed_;
    HIDP_CAPS caps_{};
    std::atomic<bool> preparsedShown_{false};

    // Window's thread only.
    std::u16string vendorName_;
    std::u16string productName_;
    std::u16string serialNumber_;
    std::vector<HIDP_LINK_COLLECTION_NODE> linkCollectionNodes_;
    bool linkCollectionNodesRead_ = false;
    HidReportType reportTypeParam_ = HidReportType::Input;
    std::uint16_t usagePageParam_ = 0;
    std::uint16_t linkCollectionParam_ = 0;
    std::uint16_t usageParam_ = 0;
    std::uint32_t maxDataListLength_ = 0;
    std::uint32_t maxUsageListLength_ = 0;
    std::uint32_t maxButtonListLength_ = 0;
    HidReportHandler dataEvent_;
    HidReadErrorHandler dataErrorEvent_;
    HidPlugHandler unplugEvent_;
    // Which of the controller's OnDeviceData assignments dataEvent_ came from
    // (0: none of them), so a later assignment reaches exactly the devices
    // that still carry the old one.
    std::uint64_t dataEventToken_ = 0;
    std::uint64_t dataErrorEventToken_ = 0;
    std::uint64_t unplugEventToken_ = 0;
    std::unique_ptr<HidReportReader> readerThread_;
};
