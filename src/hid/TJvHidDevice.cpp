#include "hid/TJvHidDevice.h"

#include "hid/HidBinding.h"
#include "hid/HidErrors.h"
#include "hid/HidLog.h"
#include "hid/TJvHidDeviceController.h"
#include "hid/TJvHidDeviceReadThread.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>

namespace {

std::uint64_t NextDeviceSerial() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

// The handler tokens a device carries when its handler was set on the
// device itself rather than handed down by the controller.
constexpr std::uint64_t kOwnHandler = ~std::uint64_t{0};

}  // namespace

TJvHidDevice::TJvHidDevice() : serial_(NextDeviceSerial()) {
    throw EControllerError("Direct creation of a TJvHidDevice object is not allowed");
}

TJvHidDevice::TJvHidDevice(const ControllerKey&, std::unique_ptr<TJvHidPnPInfo> info,
                           TJvHidDeviceController& controller)
    : serial_(NextDeviceSerial()),
      controller_(&controller),
      backend_(controller.backend_),
      handOff_(&controller.handOff_),
      pnpInfo_(std::move(info)) {
    dataEvent_ = controller.OnDeviceData;
    dataEventToken_ = controller.dataEventToken_;
    unplugEvent_ = controller.OnDeviceUnplug;
    unplugEventToken_ = controller.unplugEventToken_;

    // Creation opens the node whether or not the device is accessible yet.
    int fd = backend_->Open(*pnpInfo_, HidBackend::Access::ReadWrite);
    readWriteAccess_ = fd >= 0;
    if (fd < 0) fd = backend_->Open(*pnpInfo_, HidBackend::Access::QueryOnly);
    if (fd < 0) throw EControllerError("device cannot be opened");
    const HidFile file(fd);

    attributes_.Size = sizeof(HIDD_ATTRIBUTES);
    if (!backend_->GetAttributes(fd, *pnpInfo_, attributes_)) {
        throw EControllerError("device cannot be identified");
    }
    // The descriptor is read now, while the node is open anyway, and never
    // changes afterwards; so the caps can be read from any thread.
    preparsed_ = backend_->GetPreparsedData(fd, *pnpInfo_);
    if (preparsed_ == nullptr) {
        controller.WarnOnce(pnpInfo_->DevicePath + "#" + std::to_string(pnpInfo_->DeviceInstance),
                            "the report descriptor of " + pnpInfo_->DevicePath +
                                " cannot be read or parsed; the device has no report lengths");
    } else if (auto* getCaps = Hid.HidP_GetCaps.get()) {
        getCaps(preparsed_.get(), caps_);
    }
}

TJvHidDevice::~TJvHidDevice() {
    TJvHidDataEvent keptData = std::move(dataEvent_);
    const std::uint64_t keptDataToken = dataEventToken_;
    TJvHidPlugEvent keptUnplug = std::move(unplugEvent_);
    const std::uint64_t keptUnplugToken = unplugEventToken_;
    SetDataEvent(nullptr);  // stops the reader
    unplugEvent_ = nullptr;
    CloseFile();
    CloseFileEx(TJvHidOpenExMode::omhRead);
    CloseFileEx(TJvHidOpenExMode::omhWrite);

    if (controller_ == nullptr) return;
    TJvHidDeviceController& controller = *controller_;
    auto& list = controller.deviceList_;
    const auto at = std::find(list.begin(), list.end(), this);
    if (at == list.end()) return;
    if (!PluggedIn()) {
        list.erase(at);
        --controller.unpluggedCount_;
        return;
    }
    // Destroying a listed, plugged-in device gives the pool a fresh device
    // for the same hardware at the same place.
    const bool wasCheckedOut = CheckedOut();
    try {
        auto* replacement = new TJvHidDevice(
            ControllerKey{}, std::make_unique<TJvHidPnPInfo>(*pnpInfo_), controller);
        replacement->dataEvent_ = std::move(keptData);
        replacement->dataEventToken_ = keptDataToken;
        replacement->unplugEvent_ = std::move(keptUnplug);
        replacement->unplugEventToken_ = keptUnplugToken;
        replacement->SetThreadSleepTime(ThreadSleepTime());
        *at = replacement;
        if (wasCheckedOut) {
            --controller.checkedOutCount_;
            ++controller.checkedInCount_;
        }
    } catch (const std::exception& error) {
        // The node cannot be opened any more: it is about to vanish. Leave
        // it out of the list; the next scan finds it again if it stays.
        qCDebug(lcHid) << "no replacement for" << pnpInfo_->DevicePath.c_str() << ":"
                       << error.what();
        list.erase(at);
        if (wasCheckedOut) {
            --controller.checkedOutCount_;
        } else {
            --controller.checkedInCount_;
        }
    }
}

bool TJvHidDevice::IsAccessible() const {
    return pluggedIn_.load() && (checkedOut_.load() || inEventCall_.load());
}

bool TJvHidDevice::ReadWriteAccess() const {
    std::lock_guard lock(handleMutex_);
    return readWriteAccess_;
}

// --- handles

HidFilePtr TJvHidDevice::OpenSyncLocked() {
    if (IsAccessible() && syncFile_ == nullptr) {
        int fd = backend_->Open(*pnpInfo_, HidBackend::Access::ReadWrite);
        readWriteAccess_ = fd >= 0;
        if (fd < 0) fd = backend_->Open(*pnpInfo_, HidBackend::Access::QueryOnly);
        if (fd >= 0) syncFile_ = std::make_shared<HidFile>(fd);
    }
    return syncFile_;
}

HidFilePtr TJvHidDevice::SyncFile() {
    std::lock_guard lock(handleMutex_);
    return OpenSyncLocked();
}

bool TJvHidDevice::OpenFile() { return SyncFile() != nullptr; }

bool TJvHidDevice::OpenFileEx(TJvHidOpenExMode mode) {
    std::lock_guard lock(handleMutex_);
    HidFilePtr& file = mode == TJvHidOpenExMode::omhRead ? readFile_ : writeFile_;
    if (IsAccessible() && file == nullptr) {
        const int fd = backend_->Open(*pnpInfo_, mode == TJvHidOpenExMode::omhRead
                                                     ? HidBackend::Access::ReadOnly
                                                     : HidBackend::Access::WriteOnly);
        if (fd >= 0) file = std::make_shared<HidFile>(fd);
    }
    return file != nullptr;
}

void TJvHidDevice::CloseFile() {
    HidFilePtr closing;  // released after the lock, possibly closing the descriptor
    std::lock_guard lock(handleMutex_);
    closing = std::move(syncFile_);
}

void TJvHidDevice::CloseFileEx(TJvHidOpenExMode mode) {
    HidFilePtr closing;
    std::lock_guard lock(handleMutex_);
    closing = std::move(mode == TJvHidOpenExMode::omhRead ? readFile_ : writeFile_);
}

bool TJvHidDevice::IsFileOpen() const {
    std::lock_guard lock(handleMutex_);
    return syncFile_ != nullptr;
}

bool TJvHidDevice::IsFileExOpen(TJvHidOpenExMode mode) const {
    std::lock_guard lock(handleMutex_);
    return (mode == TJvHidOpenExMode::omhRead ? readFile_ : writeFile_) != nullptr;
}

bool TJvHidDevice::CancelIO(TJvHidOpenExMode mode) { return IsFileExOpen(mode); }

// --- report I/O

long TJvHidDevice::ReadReportWithId(const HidFile& file, std::uint8_t* buffer,
                                    std::size_t capacity) const {
    if (capacity == 0) return 0;
    if (preparsed_ != nullptr && preparsed_->usesReportIds) {
        return file.ReadReport(buffer, capacity);
    }
    // Without numbered reports hidraw gives the data alone: the ID byte 0
    // goes in front, so every report reads the same way.
    buffer[0] = 0;
    if (capacity == 1) return 1;
    const long count = file.ReadReport(buffer + 1, capacity - 1);
    return count < 0 ? count : count + 1;
}

bool TJvHidDevice::ReadFile(void* buffer, std::uint32_t count, std::uint32_t& bytesRead) {
    bytesRead = 0;
    const HidFilePtr file = SyncFile();
    if (file == nullptr || buffer == nullptr) return false;
    const long n = ReadReportWithId(*file, static_cast<std::uint8_t*>(buffer), count);
    if (n < 0) return false;
    bytesRead = static_cast<std::uint32_t>(n);
    return true;
}

bool TJvHidDevice::WriteFile(const void* buffer, std::uint32_t count, std::uint32_t& bytesWritten) {
    bytesWritten = 0;
    const HidFilePtr file = SyncFile();
    if (file == nullptr || buffer == nullptr) return false;
    std::size_t written = 0;
    const bool ok = file->WriteReport(static_cast<const std::uint8_t*>(buffer), count, written);
    bytesWritten = static_cast<std::uint32_t>(written);
    return ok;
}

bool TJvHidDevice::GetFeature(void* report, std::uint32_t size) {
    const HidFilePtr file = SyncFile();
    return file != nullptr && backend_->GetFeature(file->Fd(), report, size);
}

bool TJvHidDevice::SetFeature(const void* report, std::uint32_t size) {
    const HidFilePtr file = SyncFile();
    return file != nullptr && backend_->SetFeature(file->Fd(), report, size);
}

bool TJvHidDevice::DeviceIoControl(unsigned long request, void* argument) {
    const HidFilePtr file = SyncFile();
    return file != nullptr && ::ioctl(file->Fd(), request, argument) >= 0;
}

bool TJvHidDevice::FlushQueue() { return false; }

HIDD_CONFIGURATION TJvHidDevice::GetConfiguration() { return HIDD_CONFIGURATION{}; }

bool TJvHidDevice::SetConfiguration(const HIDD_CONFIGURATION& /*configuration*/) { return false; }

std::uint32_t TJvHidDevice::NumInputBuffers() const { return 0; }

std::uint32_t TJvHidDevice::NumOverlappedBuffers() const { return 0; }

void TJvHidDevice::SetNumInputBuffers(std::uint32_t /*count*/) {}

void TJvHidDevice::SetNumOverlappedBuffers(std::uint32_t /*count*/) {}

std::vector<std::uint16_t> TJvHidDevice::GetPhysicalDescriptor() { return {}; }

std::u16string TJvHidDevice::GetDeviceStringUnicode(std::uint8_t /*index*/) { return {}; }

std::string TJvHidDevice::GetDeviceStringAnsi(std::uint8_t /*index*/) { return {}; }

// --- descriptions

PHIDP_PREPARSED_DATA TJvHidDevice::GetPreparsedData() {
    if (!preparsedShown_.load() && IsAccessible()) preparsedShown_.store(true);
    return preparsedShown_.load() ? preparsed_.get() : nullptr;
}

HIDP_CAPS TJvHidDevice::GetCaps() { return GetPreparsedData() != nullptr ? caps_ : HIDP_CAPS{}; }

std::u16string TJvHidDevice::ReadString(HidBackend::StringKind kind) {
    // 254 UTF-16 characters and the terminator, as USB string descriptors allow.
    char16_t buffer[255] = {};
    const HidFilePtr file = SyncFile();
    if (file == nullptr) return {};
    std::u16string text;
    if (backend_->GetString(kind, file->Fd(), *pnpInfo_, buffer, sizeof buffer)) text = buffer;
    CloseFile();
    return text;
}

std::u16string TJvHidDevice::GetVendorName() {
    if (vendorName_.empty()) vendorName_ = ReadString(HidBackend::StringKind::Manufacturer);
    return vendorName_;
}

std::u16string TJvHidDevice::GetProductName() {
    if (productName_.empty()) productName_ = ReadString(HidBackend::StringKind::Product);
    return productName_;
}

std::u16string TJvHidDevice::GetSerialNumber() {
    // The serial comes from sysfs or the bus description, already decoded in
    // the device's first language; the language list (string descriptor 0)
    // cannot be read here, so there is nothing to compare it against.
    if (serialNumber_.empty()) serialNumber_ = ReadString(HidBackend::StringKind::SerialNumber);
    return serialNumber_;
}

const std::vector<std::string>& TJvHidDevice::GetLanguageStrings() {
    // The language list is string descriptor 0, which neither hidraw nor the
    // virtual bus exposes: the list stays empty.
    return languageStrings_;
}

HIDP_LINK_COLLECTION_NODE TJvHidDevice::GetLinkCollectionNode(std::uint16_t index) {
    if (!linkCollectionNodesRead_) {
        const HIDP_CAPS caps = GetCaps();
        auto* fn = Hid.HidP_GetLinkCollectionNodes.get();
        if (caps.NumberLinkCollectionNodes > 0 && fn != nullptr) {
            linkCollectionNodes_.resize(caps.NumberLinkCollectionNodes);
            std::uint32_t length = caps.NumberLinkCollectionNodes;
            if (fn(linkCollectionNodes_, length, GetPreparsedData()) == HIDP_STATUS_SUCCESS) {
                linkCollectionNodes_.resize(
                    std::min<std::size_t>(length, linkCollectionNodes_.size()));
                linkCollectionNodesRead_ = true;
            } else {
                linkCollectionNodes_.clear();
            }
        }
    }
    return index < linkCollectionNodes_.size() ? linkCollectionNodes_[index]
                                               : HIDP_LINK_COLLECTION_NODE{};
}

// --- reader and events

void TJvHidDevice::SetThreadSleepTime(int milliseconds) {
    if (milliseconds >= 10 && milliseconds <= 10000) threadSleepTime_.store(milliseconds);
}

void TJvHidDevice::SetDataEvent(TJvHidDataEvent handler) {
    if (!handler) StopThread();
    dataEvent_ = std::move(handler);
    dataEventToken_ = kOwnHandler;
    StartThread();
}

std::size_t TJvHidDevice::InputReportCapacity() { return GetCaps().InputReportByteLength; }

void TJvHidDevice::StartThread() {
    if (dataEvent_ && PluggedIn() && CheckedOut() && ReadWriteAccess() &&
        readerThread_ == nullptr && handOff_ != nullptr) {
        // The read handle opens here, before the reader runs, not on its
        // thread: an answer to a command written right after the check-out
        // then waits in that handle for the reader instead of being lost.
        OpenFileEx(TJvHidOpenExMode::omhRead);
        readerThread_.reset(new TJvHidDeviceReadThread(TJvHidDeviceReadThread::DeviceKey{}, *this,
                                                       *handOff_, InputReportCapacity()));
    }
}

void TJvHidDevice::StopThread() {
    if (readerThread_ == nullptr) return;
    readerThread_->Stop();
    readerThread_.reset();
}

HidFilePtr TJvHidDevice::StartRead() {
    std::lock_guard lock(handleMutex_);
    if (!IsAccessible()) {
        errno = ENODEV;
        return nullptr;
    }
    if (readFile_ == nullptr) {
        const int fd = backend_->Open(*pnpInfo_, HidBackend::Access::ReadOnly);
        if (fd >= 0) readFile_ = std::make_shared<HidFile>(fd);
    }
    return readFile_;
}

bool TJvHidDevice::HoldsReadFile(const HidFilePtr& file) const {
    std::lock_guard lock(handleMutex_);
    return readFile_ == file;
}

void TJvHidDevice::DropReadFile(const HidFilePtr& file) {
    HidFilePtr closing;
    std::lock_guard lock(handleMutex_);
    if (readFile_ == file) closing = std::move(readFile_);
}

void TJvHidDevice::DoData(std::uint8_t reportId, const std::uint8_t* data, std::uint16_t size) {
    if (dataEvent_) dataEvent_(this, reportId, data, size);
}

void TJvHidDevice::DoDataError(std::uint32_t error) {
    if (dataErrorEvent_) dataErrorEvent_(this, error);
}

bool TJvHidDevice::CheckOut() {
    if (controller_ == nullptr || !PluggedIn() || CheckedOut()) return false;
    checkedOut_.store(true);
    ++controller_->checkedOutCount_;
    --controller_->checkedInCount_;
    StartThread();
    return true;
}

void TJvHidDevice::DoUnplug() {
    CloseFile();
    CloseFileEx(TJvHidOpenExMode::omhRead);
    CloseFileEx(TJvHidOpenExMode::omhWrite);
    pluggedIn_.store(false);
    // Cleared before the call, so a handler that destroys the device does
    // not leave this frame touching it afterwards.
    TJvHidPlugEvent handler = std::move(unplugEvent_);
    unplugEvent_ = nullptr;
    if (handler) handler(this);
}
