/*
 * Keeps the program's one libudev entry table bound while at least one reference is held.
 * LoadSetupApi counts references and, on the first, opens the library by its settable name and
 * binds every name of the X-list; UnloadSetupApi counts down and, at zero, closes the handle and
 * empties the table. The handle, count and name are file-level state shared by these functions.
 * SetupApiLibraryVersion takes the version from the file that udev_new was bound from.
 */
#include "hid/UdevBinding.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <string>

UdevEntryTable Udev;

namespace {

// Window's thread only (see the header).
LibraryHandle setupApiHandle = nullptr;
int setupApiLoadCount = 0;
std::string& LibraryName() {
    static std::string name = "libudev.so.1";
    return name;
}

void ClearTable() {
#define KESTRA_UDEV_CLEAR(name) Udev.name.Clear();
    KESTRA_UDEV_ENTRIES(KESTRA_UDEV_CLEAR)
#undef KESTRA_UDEV_CLEAR
}

}  // namespace

void SetSetupApiLibraryName(const std::string& name) { LibraryName() = name; }

bool LoadSetupApi() {
    ++setupApiLoadCount;
    // Only the first reference opens and binds; with the count at 2 the library is already open
    // and the table filled.
    if (setupApiLoadCount > 1) return true;
    if (!LoadModule(setupApiHandle, LibraryName().c_str())) {
        // Undoing the increment keeps a failed open from leaving a reference behind.
        --setupApiLoadCount;
        return false;
    }
    bool allFound = true;
// Every name is looked up, even after one has failed, with allFound shared across all the lookups.
#define KESTRA_UDEV_BIND(name) Udev.name.Bind(GetModuleSymbolEx(setupApiHandle, #name, allFound));
    KESTRA_UDEV_ENTRIES(KESTRA_UDEV_BIND)
#undef KESTRA_UDEV_BIND
    if (!allFound) UnloadSetupApi();
    return allFound;
}

void UnloadSetupApi() {
    --setupApiLoadCount;
    if (setupApiLoadCount <= 0) {
        // A stray extra release must not leave the count below zero, or a
        // later holder's release would pull the library from under another.
        setupApiLoadCount = 0;
        UnloadModule(setupApiHandle);
        ClearTable();
    }
}

bool IsSetupApiLoaded() { return setupApiHandle != nullptr; }

LibraryHandle GetSetupApiModuleHandle() { return setupApiHandle; }

int SetupApiLoadCount() { return setupApiLoadCount; }

std::string SetupApiLibraryVersion() {
    auto* probe = Udev.udev_new.get();
    if (probe == nullptr) return {};
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(probe), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    char resolved[PATH_MAX];
    // realpath follows a link such as libudev.so.1 to the real file, whose name carries the full
    // version.
    const std::string path =
        ::realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
    // For "/usr/lib/libudev.so.1.7.5" the name is "libudev.so.1.7.5"; ".so." is at 7, so the
    // version starts at 11: "1.7.5". With no slash, npos + 1 wraps to 0 and the whole path is
    // kept.
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const auto so = name.find(".so.");
    return so == std::string::npos ? std::string{} : name.substr(so + 4);
}
