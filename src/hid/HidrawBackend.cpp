/*
 * Lists the system's hidraw nodes through libudev and turns each into a HidDeviceInfo, then opens
 * and queries nodes through the bound HID function table. Scan builds one udev context and
 * enumeration per call and releases every udev object before it returns, so no udev state outlives
 * a scan. Open ties an info back to its node by the HID device's running number, which Describe
 * stores as DeviceInstance. The query methods forward to table entries and answer false when an
 * entry is absent.
 */
#include "hid/HidrawBackend.h"

#include "hid/HidBinding.h"
#include "hid/HidrawSysfs.h"
#include "hid/UdevBinding.h"
#include "hid/UdevChangeFeed.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

std::string Text(const char* value) { return value != nullptr ? value : ""; }

// Frees what a udev call returned when the scope ends.
template <typename T, typename Unref>
class UdevRef {
  public:
    // Takes one reference to release; a null object, as a failed udev call returns, is never
    // released.
    UdevRef(T* object, Unref unref) : object_(object), unref_(unref) {}
    ~UdevRef() {
        if (object_ != nullptr) unref_(object_);
    }
    UdevRef(const UdevRef&) = delete;
    UdevRef& operator=(const UdevRef&) = delete;
    T* get() const { return object_; }

  private:
    T* object_;
    Unref unref_;
};

// Returns null for a node without a device node, without a HID parent, or whose HID parent's name
// has no running number, so such nodes stay out of the list. The parents fetched here are not
// unreferenced: libudev keeps them alive with the child node.
std::unique_ptr<HidDeviceInfo> Describe(udev_device* node) {
    const char* devnode = Udev.udev_device_get_devnode.get()(node);
    udev_device* hid =
        Udev.udev_device_get_parent_with_subsystem_devtype.get()(node, "hid", nullptr);
    if (devnode == nullptr || hid == nullptr) return nullptr;
    // The HID parent's sysname ends in its running number, so "0003:0168:0821.001F" gives 31; Open
    // checks it again later.
    const auto number = HidDeviceRunningNumber(Text(Udev.udev_device_get_sysname.get()(hid)));
    if (!number) return nullptr;

    auto property = [hid](const char* key) {
        return Text(Udev.udev_device_get_property_value.get()(hid, key));
    };
    auto info = std::make_unique<HidDeviceInfo>();
    info->DeviceInstance = *number;
    info->DevicePath = devnode;
    info->DeviceClass = Text(Udev.udev_device_get_subsystem.get()(hid));
    // Empty properties add no entry, so CompatibleIDs and HardwareID each hold one string or none.
    if (auto alias = property("MODALIAS"); !alias.empty()) info->CompatibleIDs.push_back(alias);
    if (auto id = property("HID_ID"); !id.empty()) info->HardwareID.push_back(id);
    info->DeviceDescr = property("HID_NAME");
    info->LocationInfo = property("HID_PHYS");
    info->HidUniq = property("HID_UNIQ");
    info->Driver = Text(Udev.udev_device_get_driver.get()(hid));
    info->PhysDevObjName = Text(Udev.udev_device_get_syspath.get()(node));

    // A HID device not on USB has no usb_device parent and keeps its manufacturer, product,
    // serial, bcdDevice and port path empty.
    udev_device* usb =
        Udev.udev_device_get_parent_with_subsystem_devtype.get()(node, "usb", "usb_device");
    if (usb != nullptr) {
        auto attribute = [usb](const char* name) {
            return Text(Udev.udev_device_get_sysattr_value.get()(usb, name));
        };
        info->Mfg = attribute("manufacturer");
        info->FriendlyName = attribute("product");
        info->SerialNumber = attribute("serial");
        info->BcdDevice = attribute("bcdDevice");
        info->PortPath = Text(Udev.udev_device_get_sysname.get()(usb));
    }
    info->LockPath = info->DevicePath;
    return info;
}

}  // namespace

std::optional<std::vector<std::unique_ptr<HidDeviceInfo>>> HidrawBackend::Scan() {
    std::vector<std::unique_ptr<HidDeviceInfo>> found;
    // Without libudev there is nothing to list, now or later.
    if (!IsSetupApiLoaded()) return found;
    // A failure of libudev itself gives nullopt, unlike an empty list, so the caller can tell a
    // failed scan from no devices.
    UdevRef context(Udev.udev_new.get()(), Udev.udev_unref.get());
    if (context.get() == nullptr) return std::nullopt;
    UdevRef enumerate(Udev.udev_enumerate_new.get()(context.get()),
                      Udev.udev_enumerate_unref.get());
    if (enumerate.get() == nullptr ||
        Udev.udev_enumerate_add_match_subsystem.get()(enumerate.get(), "hidraw") < 0 ||
        Udev.udev_enumerate_scan_devices.get()(enumerate.get()) < 0) {
        return std::nullopt;
    }
    // The entries belong to enumerate and stay valid until it is released at the end of Scan; each
    // entry's name is a syspath.
    for (udev_list_entry* entry = Udev.udev_enumerate_get_list_entry.get()(enumerate.get());
         entry != nullptr; entry = Udev.udev_list_entry_get_next.get()(entry)) {
        const char* syspath = Udev.udev_list_entry_get_name.get()(entry);
        if (syspath == nullptr) continue;
        UdevRef node(Udev.udev_device_new_from_syspath.get()(context.get(), syspath),
                     Udev.udev_device_unref.get());
        // A node that vanished between listing and describing is left out.
        if (node.get() == nullptr) continue;
        if (auto info = Describe(node.get())) found.push_back(std::move(info));
    }
    return found;
}

std::unique_ptr<HidChangeFeed> HidrawBackend::OpenChangeFeed() { return UdevChangeFeed::Open(); }

int HidrawBackend::Open(const HidDeviceInfo& info, Access access) const {
    // O_CLOEXEC keeps the descriptor out of any program this process starts. QueryOnly opens
    // read-only, as ReadOnly does.
    int flags = O_CLOEXEC;
    switch (access) {
        case Access::ReadWrite:
            flags |= O_RDWR;
            break;
        case Access::QueryOnly:
        case Access::ReadOnly:
            flags |= O_RDONLY;
            break;
        case Access::WriteOnly:
            flags |= O_WRONLY;
            break;
    }
    int fd = -1;
    // A signal during open(2) gives EINTR; the call is retried so only real failures reach the
    // caller, with their errno.
    do {
        fd = ::open(info.DevicePath.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    // hidraw node numbers are reused: check the node still is this device.
    const auto dir = HidrawHidDeviceDir(fd);
    // The resolved directory's last component is the HID device's sysfs name, so
    // ".../0003:0168:0821.001F" gives 31, which must equal the DeviceInstance that Describe
    // stored. A node now held by another device, or one that is no hidraw node, fails with ENODEV.
    const auto number =
        dir ? HidDeviceRunningNumber(dir->substr(dir->find_last_of('/') + 1)) : std::nullopt;
    if (!number || *number != info.DeviceInstance) {
        ::close(fd);
        errno = ENODEV;
        return -1;
    }
    return fd;
}

bool HidrawBackend::GetAttributes(int fd, const HidDeviceInfo& /*info*/,
                                  HIDD_ATTRIBUTES& attributes) const {
    auto* fn = Hid.HidD_GetAttributes.get();
    return fn != nullptr && fn(fd, &attributes);
}

std::unique_ptr<const ParsedReportDescriptor> HidrawBackend::GetPreparsedData(
    int fd, const HidDeviceInfo& /*info*/) const {
    auto* fn = Hid.HidD_GetPreparsedData.get();
    PHIDP_PREPARSED_DATA data = nullptr;
    if (fn == nullptr || !fn(fd, &data)) return nullptr;
    // HidD_GetPreparsedData allocates with new, so the pointer's own delete frees it.
    return std::unique_ptr<const ParsedReportDescriptor>(data);
}

bool HidrawBackend::GetString(StringKind kind, int fd, const HidDeviceInfo& /*info*/, void* buffer,
                              std::uint32_t length) const {
    HidD_GetString_t* fn = nullptr;
    switch (kind) {
        case StringKind::Manufacturer:
            fn = Hid.HidD_GetManufacturerString.get();
            break;
        case StringKind::Product:
            fn = Hid.HidD_GetProductString.get();
            break;
        case StringKind::SerialNumber:
            fn = Hid.HidD_GetSerialNumberString.get();
            break;
    }
    return fn != nullptr && fn(fd, buffer, length);
}

bool HidrawBackend::GetFeature(int fd, void* report, std::uint32_t length) const {
    auto* fn = Hid.HidD_GetFeature.get();
    return fn != nullptr && fn(fd, report, length);
}

bool HidrawBackend::SetFeature(int fd, const void* report, std::uint32_t length) const {
    auto* fn = Hid.HidD_SetFeature.get();
    return fn != nullptr && fn(fd, report, length);
}
