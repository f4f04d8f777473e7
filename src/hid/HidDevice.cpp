#include "hid/HidDevice.h"

#include "hid/HidBinding.h"
#include "hid/HidDeviceManager.h"
#include "hid/HidErrors.h"
#include "hid/HidLog.h"
#include "hid/HidReportReader.h"

#include <QMetaObject>

#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

namespace {

std::uint64_t NextDeviceSerial() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

// The handler tokens a device carries when its handler was set on the
// device itself rather than handed down by the controller.
constexpr std::uint64_t kOwnHandler = ~std::uint64_t{0};

}  // namespace

HidDevice::HidDevice() : serial_(NextDeviceSerial()) {
    throw HidManagerError("Direct creation of a HidDevice object is not allowed");
}

HidDevice::HidDevice(const ControllerKey&, std::unique_ptr<HidDeviceInfo> info,
                     HidDeviceManager& controller)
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
    const int readWriteError = errno;
    if (fd < 0) fd = backend_->Open(*pnpInfo_, HidBackend::Access::QueryOnly);
    if (fd < 0) {
        const int error = readWriteError;
        const bool denied = error == EACCES || error == EPERM;
        throw HidUnavailableError(
            "device cannot be opened",
            denied ? HidUnavailableReason::NoPermission : HidUnavailableReason::OpenFailed, error);
    }
    const HidFile file(fd);

    attributes_.Size = sizeof(HIDD_ATTRIBUTES);
    if (!backend_->GetAttributes(fd, *pnpInfo_, attributes_)) {
        throw HidUnavailableError("device cannot be identified", HidUnavailableReason::OpenFailed,
                                  errno);
    }
    // The descriptor is read now, while the node is open anyway, and never
    // changes afterwards; so the caps can be read from any thread.
    // A device whose reports cannot be measured cannot be talked to: it is
    // not listed, so no reader ever spins on it.
    preparsed_ = backend_->GetPreparsedData(fd, *pnpInfo_);
    if (preparsed_ == nullptr) {
        throw HidUnavailableError("the report descriptor cannot be read or parsed",
                                  HidUnavailableReason::BadDescriptor, 0);
    }
    if (auto* getCaps = Hid.HidP_GetCaps.get()) getCaps(preparsed_.get(), caps_);
}

HidDevice::~HidDevice() {
    HidReportHandler keptData = std::move(dataEvent_);
    const std::uint64_t keptDataToken = dataEventToken_;
    HidPlugHandler keptUnplug = std::move(unplugEvent_);
    const std::uint64_t keptUnplugToken = unplugEventToken_;
    SetDataEvent(nullptr);  // stops the reader
    unplugEvent_ = nullptr;
    CloseFile();
    CloseFileEx(HidOpenMode::Read);
    CloseFileEx(HidOpenMode::Write);

    if (controller_ == nullptr) return;
    HidDeviceManager& controller = *controller_;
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
        auto* replacement =
            new HidDevice(ControllerKey{}, std::make_unique<HidDeviceInfo>(*pnpInfo_), controller);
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

bool HidDevice::IsAccessible() const {
    return pluggedIn_.load() && (checkedOut_.load() || inEventCall_.load());
}

bool HidDevice::ReadWriteAccess() const {
    std::lock_guard lock(handleMutex_);
    return readWriteAccess_;
}

// --- handles

HidFilePtr HidDevice::OpenSyncLocked() {
    if (IsAccessible() && syncFile_ == nullptr) {
        int fd = backend_->Open(*pnpInfo_, HidBackend::Access::ReadWrite);
        readWriteAccess_ = fd >= 0;
        if (fd < 0) fd = backend_->Open(*pnpInfo_, HidBackend::Access::QueryOnly);
        if (fd >= 0) syncFile_ = std::make_shared<HidFile>(fd);
    }
    return syncFile_;
}

HidFilePtr HidDevice::SyncFile() {
    std::lock_guard lock(handleMutex_);
    return OpenSyncLocked();
}

bool HidDevice::OpenFile() { return SyncFile() != nullptr; }

bool HidDevice::OpenFileEx(HidOpenMode mode) {
    std::lock_guard lock(handleMutex_);
    HidFilePtr& file = mode == HidOpenMode::Read ? readFile_ : writeFile_;
    if (IsAccessible() && file == nullptr) {
        const int fd =
            backend_->Open(*pnpInfo_, mode == HidOpenMode::Read ? HidBackend::Access::ReadOnly
                                                                : HidBackend::Access::WriteOnly);
        if (fd >= 0) file = std::make_shared<HidFile>(fd);
    }
    return file != nullptr;
}

void HidDevice::CloseFile() {
    HidFilePtr closing;  // released after the lock, possibly closing the descriptor
    std::lock_guard lock(handleMutex_);
    closing = std::move(syncFile_);
}

void HidDevice::CloseFileEx(HidOpenMode mode) {
    HidFilePtr closing;
    std::lock_guard lock(handleMutex_);
    closing = std::move(mode == HidOpenMode::Read ? readFile_ : writeFile_);
}

bool HidDevice::IsFileOpen() const {
    std::lock_guard lock(handleMutex_);
    return syncFile_ != nullptr;
}

bool HidDevice::IsFileExOpen(HidOpenMode mode) const {
    std::lock_guard lock(handleMutex_);
    return (mode == HidOpenMode::Read ? readFile_ : writeFile_) != nullptr;
}

bool HidDevice::CancelIO(HidOpenMode mode) { return IsFileExOpen(mode); }

// --- report I/O

long HidDevice::ReadReportWithId(const HidFile& file, std::uint8_t* buffer,
                                 std::size_t capacity) const {
    if (capacity == 0) return 0;
    // Without numbered reports hidraw gives the data alone: the ID byte 0
    // goes in front, so every report reads the same way.
    const bool numbered = preparsed_ != nullptr && preparsed_->usesReportIds;
    const std::size_t offset = numbered ? 0 : 1;
    const std::size_t room = capacity - offset;
    // A whole report is InputReportByteLength bytes, but hidraw hands on only
    // what the device sent: a short report is padded with zeros, so a reader
    // never sees the bytes of an earlier report behind it. One spare byte
    // tells a report longer than the room apart, which hidraw and a datagram
    // socket would otherwise cut to the buffer without a word.
    std::vector<std::uint8_t> report(room + 1);
    const long count = file.ReadReport(report.data(), report.size());
    if (count < 0) return count;
    if (static_cast<std::size_t>(count) > room) {
        errno = EMSGSIZE;
        return -1;
    }
    if (!numbered) buffer[0] = 0;
    std::memcpy(buffer + offset, report.data(), static_cast<std::size_t>(count));
    std::memset(buffer + offset + count, 0, room - static_cast<std::size_t>(count));
    const std::size_t whole =
        preparsed_ != nullptr && preparsed_->caps.InputReportByteLength != 0
            ? std::min<std::size_t>(capacity, preparsed_->caps.InputReportByteLength)
            : capacity;
    return static_cast<long>(std::max(whole, offset + static_cast<std::size_t>(count)));
}

bool HidDevice::ReadFile(void* buffer, std::uint32_t count, std::uint32_t& bytesRead) {
    bytesRead = 0;
    const HidFilePtr file = SyncFile();
    if (file == nullptr || buffer == nullptr) return false;
    const long n = ReadReportWithId(*file, static_cast<std::uint8_t*>(buffer), count);
    if (n < 0) return false;
    bytesRead = static_cast<std::uint32_t>(n);
    return true;
}

bool HidDevice::WriteFile(const void* buffer, std::uint32_t count, std::uint32_t& bytesWritten) {
    bytesWritten = 0;
    const HidFilePtr file = SyncFile();
    if (file == nullptr || buffer == nullptr) return false;
    std::size_t written = 0;
    const bool ok = file->WriteReport(static_cast<const std::uint8_t*>(buffer), count, written);
    bytesWritten = static_cast<std::uint32_t>(written);
    return ok;
}

bool HidDevice::GetFeature(void* report, std::uint32_t size) {
    const HidFilePtr file = SyncFile();
    return file != nullptr && backend_->GetFeature(file->Fd(), report, size);
}

bool HidDevice::SetFeature(const void* report, std::uint32_t size) {
    const HidFilePtr file = SyncFile();
    return file != nullptr && backend_->SetFeature(file->Fd(), report, size);
}

bool HidDevice::DeviceIoControl(unsigned long request, void* argument) {
    const HidFilePtr file = SyncFile();
    return file != nullptr && ::ioctl(file->Fd(), request, argument) >= 0;
}

namespace {

[[noreturn]] void NotAvailable(const char* what) {
    throw HidClientError(std::string(what) +
                         " is not available: neither hidraw nor the virtual bus provides it");
}

}  // namespace

bool HidDevice::FlushQueue() {
    errno = EOPNOTSUPP;
    return false;
}

HIDD_CONFIGURATION HidDevice::GetConfiguration() { NotAvailable("the HID configuration"); }

bool HidDevice::SetConfiguration(const HIDD_CONFIGURATION& /*configuration*/) {
    errno = EOPNOTSUPP;
    return false;
}

std::uint32_t HidDevice::NumInputBuffers() const { NotAvailable("the number of input buffers"); }

std::uint32_t HidDevice::NumOverlappedBuffers() const {
    NotAvailable("the number of overlapped buffers");
}

void HidDevice::SetNumInputBuffers(std::uint32_t /*count*/) {
    NotAvailable("setting the number of input buffers");
}

void HidDevice::SetNumOverlappedBuffers(std::uint32_t /*count*/) {
    NotAvailable("setting the number of overlapped buffers");
}

std::vector<std::uint16_t> HidDevice::GetPhysicalDescriptor() {
    NotAvailable("the physical descriptor");
}

std::u16string HidDevice::GetDeviceStringUnicode(std::uint8_t /*index*/) {
    NotAvailable("a string descriptor by index");
}

std::string HidDevice::GetDeviceStringAnsi(std::uint8_t /*index*/) {
    NotAvailable("a string descriptor by index");
}

// --- descriptions

PHIDP_PREPARSED_DATA HidDevice::GetPreparsedData() {
    if (!preparsedShown_.load() && IsAccessible()) preparsedShown_.store(true);
    return preparsedShown_.load() ? preparsed_.get() : nullptr;
}

HIDP_CAPS HidDevice::GetCaps() { return GetPreparsedData() != nullptr ? caps_ : HIDP_CAPS{}; }

std::u16string HidDevice::ReadString(HidBackend::StringKind kind) {
    // 254 UTF-16 characters and the terminator, as USB string descriptors allow.
    char16_t buffer[255] = {};
    const HidFilePtr file = SyncFile();
    if (file == nullptr) return {};
    std::u16string text;
    if (backend_->GetString(kind, file->Fd(), *pnpInfo_, buffer, sizeof buffer)) text = buffer;
    CloseFile();
    return text;
}

std::u16string HidDevice::GetVendorName() {
    if (vendorName_.empty()) vendorName_ = ReadString(HidBackend::StringKind::Manufacturer);
    return vendorName_;
}

std::u16string HidDevice::GetProductName() {
    if (productName_.empty()) productName_ = ReadString(HidBackend::StringKind::Product);
    return productName_;
}

std::u16string HidDevice::GetSerialNumber() {
    // The serial comes from sysfs or the bus description, already decoded in
    // the device's first language; the language list (string descriptor 0)
    // cannot be read here, so there is nothing to compare it against.
    if (serialNumber_.empty()) serialNumber_ = ReadString(HidBackend::StringKind::SerialNumber);
    return serialNumber_;
}

const std::vector<std::string>& HidDevice::GetLanguageStrings() {
    NotAvailable("the list of string languages (string descriptor 0)");
}

HIDP_LINK_COLLECTION_NODE HidDevice::GetLinkCollectionNode(std::uint16_t index) {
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

void HidDevice::SetThreadSleepTime(int milliseconds) {
    if (milliseconds >= 10 && milliseconds <= 10000) threadSleepTime_.store(milliseconds);
}

void HidDevice::SetDataEvent(HidReportHandler handler) {
    if (!handler) StopThread();
    dataEvent_ = std::move(handler);
    dataEventToken_ = kOwnHandler;
    StartThread();
}

std::size_t HidDevice::InputReportCapacity() { return GetCaps().InputReportByteLength; }

void HidDevice::StartThread() {
    if (dataEvent_ && PluggedIn() && CheckedOut() && ReadWriteAccess() &&
        readerThread_ == nullptr && handOff_ != nullptr) {
        // The read handle opens here, before the reader runs, not on its
        // thread: an answer to a command written right after the check-out
        // then waits in that handle for the reader instead of being lost.
        OpenFileEx(HidOpenMode::Read);
        readerThread_.reset(new HidReportReader(HidReportReader::DeviceKey{}, *this, *handOff_,
                                                InputReportCapacity()));
    }
}

void HidDevice::StopThread() {
    if (readerThread_ == nullptr) return;
    readerThread_->Stop();
    readerThread_.reset();
}

HidFilePtr HidDevice::StartRead() {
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

bool HidDevice::HoldsReadFile(const HidFilePtr& file) const {
    std::lock_guard lock(handleMutex_);
    return readFile_ == file;
}

void HidDevice::DropReadFile(const HidFilePtr& file) {
    HidFilePtr closing;
    std::lock_guard lock(handleMutex_);
    if (readFile_ == file) closing = std::move(readFile_);
}

void HidDevice::DoData(std::uint8_t reportId, const std::uint8_t* data, std::uint16_t size) {
    if (dataEvent_) dataEvent_(this, reportId, data, size);
}

void HidDevice::DoDataError(std::uint32_t error) {
    if (dataErrorEvent_) dataErrorEvent_(this, error);
}

void HidDevice::DoConnectionLost() {
    // The scan finds out whether the device is gone and unplugs it; queued,
    // because the scan may destroy this device.
    if (controller_ == nullptr) return;
    HidDeviceManager* controller = controller_;
    QMetaObject::invokeMethod(
        controller, [controller] { controller->EventPipe(0); }, Qt::QueuedConnection);
}

bool HidDevice::CheckOut() {
    if (controller_ == nullptr || !PluggedIn() || CheckedOut()) return false;
    checkedOut_.store(true);
    ++controller_->checkedOutCount_;
    --controller_->checkedInCount_;
    StartThread();
    return true;
}

void HidDevice::DoUnplug() {
    CloseFile();
    CloseFileEx(HidOpenMode::Read);
    CloseFileEx(HidOpenMode::Write);
    pluggedIn_.store(false);
    // Cleared before the call, so a handler that destroys the device does
    // not leave this frame touching it afterwards.
    HidPlugHandler handler = std::move(unplugEvent_);
    unplugEvent_ = nullptr;
    if (handler) handler(this);
}
