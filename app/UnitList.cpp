/*
 * Prints a table of the KESTRA units a HidDeviceSource offers and returns an exit code. It waits
 * in a local event loop for the manager's first scan. It then lists the devices the enumeration
 * hands over, each in run or boot-loader mode, followed by those the manager could not use, with
 * the reason.
 */
#include "UnitList.h"

#include "hid/HidDevice.h"
#include "hid/HidDeviceManager.h"
#include "hid/HidDeviceSource.h"
#include "hid/HidUnavailableDevice.h"
#include "threading/WindowThreadHandOff.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdint>
#include <string>

namespace {

constexpr std::uint16_t kVendor = 0x0168;
constexpr std::uint16_t kRunModeProduct = 0x0821;
constexpr std::uint16_t kBootLoaderProduct = 0x0904;

// Only the two product ids under kVendor count as units; any other device gives null and is
// skipped in both lists.
const char* ModeName(std::uint16_t vendor, std::uint16_t product) {
    if (vendor != kVendor) return nullptr;
    if (product == kRunModeProduct) return "run";
    if (product == kBootLoaderProduct) return "boot-loader";
    return nullptr;
}

std::string Utf8(const std::u16string& text) {
    return QString::fromStdU16String(text).toStdString();
}

}  // namespace

int ListUnits(const HidDeviceSource& source, std::FILE* out) {
    WindowThreadHandOff handOff;
    HidDeviceManager manager(handOff, source);
    QEventLoop loop;
    bool scanned = false;
    manager.OnDeviceChange = [&](QObject*) {
        scanned = true;
        loop.quit();
    };
    // The first scan is queued at creation; it always reports a change.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    // scanned may already be set if the scan reported before this point; a quit() before exec has
    // no effect, so exec would otherwise wait for the timer.
    if (!scanned) loop.exec();
    if (!scanned) {
        std::fprintf(out, "the device list could not be read within 10 s\n");
        std::fflush(out);
        return 3;
    }

    int usable = 0;
    int unusable = 0;
    std::fprintf(out, "%-12s %-10s %-28s %s\n", "mode", "port", "node", "state");
    // The names are asked for while the enumeration hands the device over:
    // only then may a device that is not checked out be opened.
    manager.OnEnumerate = [&](HidDevice* device, int /*index*/) {
        const auto& attributes = device->Attributes();
        const char* mode = ModeName(attributes.VendorID, attributes.ProductID);
        if (mode == nullptr) return true;
        ++usable;
        const HidDeviceInfo& info = device->PnPInfo();
        std::string strings = Utf8(device->GetProductName());
        const std::string serial = Utf8(device->GetSerialNumber());
        if (!serial.empty()) strings += ", serial " + serial;
        char version[16];
        // The same binary-coded decimal release number as in a headless run's unit line: 0x0104
        // prints 1.04.
        std::snprintf(version, sizeof version, "%x.%02x", attributes.VersionNumber >> 8u,
                      attributes.VersionNumber & 0xFFu);
        std::fprintf(out, "%-12s %-10s %-28s ok: \"%s\", version %s\n", mode,
                     info.PortPath.empty() ? "-" : info.PortPath.c_str(), info.DevicePath.c_str(),
                     strings.c_str(), version);
        return true;
    };
    manager.Enumerate();
    for (const HidUnavailableDevice& entry : manager.UnavailableDevices()) {
        const char* mode = ModeName(entry.vendorId, entry.productId);
        if (mode == nullptr) continue;
        ++unusable;
        std::fprintf(out, "%-12s %-10s %-28s not usable: %s\n", mode,
                     entry.portPath.empty() ? "-" : entry.portPath.c_str(), entry.node.c_str(),
                     entry.Describe().c_str());
    }
    if (usable + unusable == 0) std::fprintf(out, "no KESTRA unit found\n");
    std::fflush(out);
    // Any usable unit gives 0, and only unusable ones give 4. No unit at all gives 3, the same
    // code as a scan that never reported.
    if (usable > 0) return 0;
    return unusable > 0 ? 4 : 3;
}
