#include "hid/VirtualBusBackend.h"

#include "hid/ErrnoText.h"
#include "hid/HidLog.h"
#include "hid/HidrawFunctions.h"
#include "hid/VirtualBusChangeFeed.h"
#include "hid/WideText.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

namespace {

constexpr std::string_view kDescriptionSuffix = ".dev";
constexpr std::string_view kSocketSuffix = ".sock";

bool IsSocket(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// The whole file, or nullopt with the reason when it is no regular file, too
// large or unreadable; with an empty reason when it is gone (the device is
// detaching). The device renames a complete file into place, so what is read
// here is never half written.
std::optional<std::string> ReadDescriptionFile(const std::string& path, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        why = errno == ENOENT ? "" : ErrnoText(errno);
        return std::nullopt;
    }
    std::string text;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = "not a regular file";
    } else if (static_cast<std::size_t>(info.st_size) > kMaxVirtualBusDescriptionBytes) {
        why = "larger than " + std::to_string(kMaxVirtualBusDescriptionBytes) + " bytes";
    } else {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                why = ErrnoText(errno);
                break;
            }
            if (n == 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
            if (text.size() > kMaxVirtualBusDescriptionBytes) {
                why = "larger than " + std::to_string(kMaxVirtualBusDescriptionBytes) + " bytes";
                break;
            }
        }
    }
    ::close(fd);
    if (!why.empty()) return std::nullopt;
    return text;
}

std::string DescriptionPathFor(const std::string& socketPath) {
    return socketPath.substr(0, socketPath.size() - kSocketSuffix.size()) +
           std::string(kDescriptionSuffix);
}

// The paths of the Unix sockets that listen now, from /proc/net/unix; nullopt
// when that cannot be read. Asking there leaves the devices alone, where a
// trial connection would look like a host to them.
std::optional<std::set<std::string>> ListeningSocketPaths() {
    std::ifstream table("/proc/net/unix");
    if (!table) return std::nullopt;
    // "Num RefCount Protocol Flags Type St Inode Path"; a listening socket
    // has the accept flag (0x10000) set.
    std::set<std::string> paths;
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string num, refCount, protocol, flags, type, state, inode, path;
        if (!(fields >> num >> refCount >> protocol >> flags >> type >> state >> inode >> path)) {
            continue;
        }
        if ((std::strtoul(flags.c_str(), nullptr, 16) & 0x10000UL) != 0) paths.insert(path);
    }
    return paths;
}

// Whether a connection to path is refused: nobody listens there any more.
bool RefusesConnections(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    int result = 0;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result < 0 && errno == EINTR);
    const bool refused = result < 0 && errno == ECONNREFUSED;
    ::close(fd);
    return refused;
}

// A socket nobody listens on is what a device process that was killed
// leaves behind. The table of listening sockets names it by the path it was
// bound with, which may be spelled otherwise than ours; only when it is not
// there is a trial connection made.
bool IsStale(const std::string& socketPath, const std::optional<std::set<std::string>>& listening) {
    if (listening && listening->count(socketPath) != 0) return false;
    return RefusesConnections(socketPath);
}

std::string HardwareId(unsigned vendor, unsigned product) {
    char text[32];
    std::snprintf(text, sizeof text, "0006:%08X:%08X", vendor, product);
    return text;
}

std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

}  // namespace

VirtualBusBackend::VirtualBusBackend(std::string busDir) : busDir_(std::move(busDir)) {
    if (::mkdir(busDir_.c_str(), 0700) != 0 && errno != EEXIST) {
        qCWarning(lcHid) << "cannot create the virtual bus directory" << busDir_.c_str() << ":"
                         << ErrnoText(errno).c_str();
    }
}

std::optional<std::vector<std::unique_ptr<HidDeviceInfo>>> VirtualBusBackend::Scan() {
    std::vector<std::unique_ptr<HidDeviceInfo>> found;
    DIR* dir = ::opendir(busDir_.c_str());
    // A bus directory that is gone holds no devices; one that cannot be read
    // now says nothing about them.
    if (dir == nullptr) {
        if (errno == ENOENT) return found;
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() > kDescriptionSuffix.size() && name.front() != '.' &&
            name.substr(name.size() - kDescriptionSuffix.size()) == kDescriptionSuffix) {
            names.emplace_back(name.substr(0, name.size() - kDescriptionSuffix.size()));
        }
    }
    ::closedir(dir);
    // Directory order is arbitrary; the list order should not be.
    std::sort(names.begin(), names.end());
    const auto listening = ListeningSocketPaths();

    for (const std::string& name : names) {
        const std::string socketPath = busDir_ + "/" + name + std::string(kSocketSuffix);
        const std::string descriptionPath = busDir_ + "/" + name + std::string(kDescriptionSuffix);
        // Detaching removes N.dev first, so a lone N.dev is a device going away.
        if (!IsSocket(socketPath)) continue;
        if (IsStale(socketPath, listening)) {
            if (reported_[socketPath] != "stale") {
                reported_[socketPath] = "stale";
                qCDebug(lcHid) << "virtual device" << socketPath.c_str()
                               << "left out: nobody listens on it";
            }
            continue;
        }
        reported_.erase(socketPath);
        std::string why;
        std::optional<VirtualBusDescription> description;
        if (auto text = ReadDescriptionFile(descriptionPath, why)) {
            description = ParseVirtualBusDescription(*text, &why);
        }
        if (!description) {
            if (!why.empty() && reported_[descriptionPath] != why) {
                reported_[descriptionPath] = why;
                qCWarning(lcHid) << "virtual device" << descriptionPath.c_str()
                                 << "left out:" << why.c_str();
            }
            continue;
        }
        reported_.erase(descriptionPath);

        auto info = std::make_unique<HidDeviceInfo>();
        info->DeviceInstance = description->instance;
        info->DevicePath = socketPath;
        info->DeviceClass = "hid";
        // HID_ID's form, with bus 0006 (virtual).
        info->HardwareID.push_back(HardwareId(description->vendor, description->product));
        info->DeviceDescr = description->productName;
        info->FriendlyName = description->productName;
        info->Mfg = description->manufacturer;
        info->SerialNumber = description->serial;
        info->BcdDevice = Hex4(description->version);
        info->LocationInfo = busDir_;
        info->PhysDevObjName = descriptionPath;
        info->PortPath = name;
        info->LockPath = descriptionPath;
        info->VirtualDevice = std::move(description);
        found.push_back(std::move(info));
    }
    return found;
}

std::unique_ptr<HidChangeFeed> VirtualBusBackend::OpenChangeFeed() {
    auto feed = VirtualBusChangeFeed::Open(busDir_);
    if (!feed) {
        qCWarning(lcHid) << "cannot watch the virtual bus directory" << busDir_.c_str() << ":"
                         << ErrnoText(errno).c_str();
    }
    return feed;
}

int VirtualBusBackend::Open(const HidDeviceInfo& info, Access /*access*/) const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (info.DevicePath.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, info.DevicePath.c_str(), info.DevicePath.size() + 1);
    // Non-blocking while connecting, so a device that stopped accepting makes
    // the open fail instead of hanging the caller.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    int result = 0;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result < 0 && errno == EINTR);
    const int flags = result == 0 ? ::fcntl(fd, F_GETFL) : -1;
    // A device that stops taking reports fails a write after 5 s, as a USB
    // HID node's interrupt transfer times out, instead of blocking the
    // writer for good.
    const timeval sendTimeout{5, 0};
    if (result != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    // The socket's name is reused by the next attachment: connected to one
    // that is not this description's, the device is gone.
    std::string why;
    const auto text = ReadDescriptionFile(DescriptionPathFor(info.DevicePath), why);
    const auto now = text ? ParseVirtualBusDescription(*text, nullptr) : std::nullopt;
    if (!now || now->instance != info.DeviceInstance) {
        ::close(fd);
        errno = ENODEV;
        return -1;
    }
    return fd;
}

bool VirtualBusBackend::GetAttributes(int fd, const HidDeviceInfo& info,
                                      HIDD_ATTRIBUTES& attributes) const {
    if (fd < 0 || !info.VirtualDevice) return false;
    attributes.VendorID = info.VirtualDevice->vendor;
    attributes.ProductID = info.VirtualDevice->product;
    attributes.VersionNumber = info.VirtualDevice->version;
    return true;
}

std::unique_ptr<const ParsedReportDescriptor> VirtualBusBackend::GetPreparsedData(
    int fd, const HidDeviceInfo& info) const {
    if (fd < 0 || !info.VirtualDevice) return nullptr;
    std::string why;
    auto parsed = ParseReportDescriptor(info.VirtualDevice->reportDescriptor, &why);
    if (!parsed) return nullptr;
    return std::make_unique<const ParsedReportDescriptor>(std::move(*parsed));
}

bool VirtualBusBackend::GetString(StringKind kind, int fd, const HidDeviceInfo& info, void* buffer,
                                  std::uint32_t length) const {
    if (fd < 0 || !info.VirtualDevice) return false;
    const VirtualBusDescription& description = *info.VirtualDevice;
    const std::string* text = nullptr;
    switch (kind) {
        case StringKind::Manufacturer:
            text = &description.manufacturer;
            break;
        case StringKind::Product:
            text = &description.productName;
            break;
        case StringKind::SerialNumber:
            text = &description.serial;
            break;
    }
    // A device without the string has no string descriptor for it.
    if (text == nullptr || text->empty()) return false;
    return CopyHidString(Utf8ToUtf16(*text), buffer, length);
}

bool VirtualBusBackend::GetFeature(int /*fd*/, void* /*report*/, std::uint32_t /*length*/) const {
    errno = EOPNOTSUPP;
    return false;
}

bool VirtualBusBackend::SetFeature(int /*fd*/, const void* /*report*/,
                                   std::uint32_t /*length*/) const {
    errno = EOPNOTSUPP;
    return false;
}
