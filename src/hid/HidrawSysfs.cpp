/*
 * Maps an open hidraw descriptor to its sysfs directories through the character device's
 * major:minor link, and reads single attributes there.
 */
#include "hid/HidrawSysfs.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>

namespace {

bool IsFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::optional<std::string> HidrawHidDeviceDir(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return std::nullopt;
    // /sys/dev/char/M:m/device is a symlink to the HID device; realpath resolves it, so the last
    // component is the bus:vendor:product.number name.
    const std::string link = "/sys/dev/char/" + std::to_string(major(info.st_rdev)) + ":" +
                             std::to_string(minor(info.st_rdev)) + "/device";
    char resolved[PATH_MAX];
    if (::realpath(link.c_str(), resolved) == nullptr) return std::nullopt;
    return std::string(resolved);
}

std::optional<std::uint64_t> HidDeviceRunningNumber(const std::string& sysname) {
    const auto dot = sysname.find_last_of('.');
    // At most 16 hex digits may follow the dot, so the value always fits 64 bits. A name with no
    // dot or ending in a dot is refused, and ".001F" gives 31.
    if (dot == std::string::npos || dot + 1 >= sysname.size() || sysname.size() - dot > 17) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    for (std::size_t i = dot + 1; i < sysname.size(); ++i) {
        const char c = sysname[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit < 0) return std::nullopt;
        number = number * 16 + static_cast<std::uint64_t>(digit);
    }
    return number;
}

std::optional<std::string> HidrawUsbDeviceDir(int fd) {
    auto dir = HidrawHidDeviceDir(fd);
    if (!dir) return std::nullopt;
    std::string path = *dir;
    // Drops one component per step, stopping at the first directory with both idVendor and
    // bcdDevice, or at /sys/devices itself.
    while (path.size() > std::string("/sys/devices").size() &&
           path.rfind("/sys/devices/", 0) == 0) {
        if (IsFile(path + "/idVendor") && IsFile(path + "/bcdDevice")) return path;
        path.erase(path.find_last_of('/'));
    }
    return std::nullopt;
}

std::optional<std::string> ReadSysfsAttribute(const std::string& dir, const char* name) {
    std::ifstream file(dir + "/" + name);
    std::string line;
    // An empty file also gives nullopt, since getline extracts nothing; the trailing newline is
    // dropped.
    if (!file || !std::getline(file, line)) return std::nullopt;
    return line;
}
