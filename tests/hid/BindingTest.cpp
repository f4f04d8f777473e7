// Run-time binding: the module helpers, and the all-or-nothing rule of the
// libudev binding and the HID function table.
#include "hid/HidBinding.h"
#include "hid/HidDeviceManager.h"
#include "hid/LibraryHandle.h"
#include "hid/SharedLibrary.h"
#include "hid/UdevBinding.h"
#include "threading/WindowThreadHandOff.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Walks every entry named by the KESTRA_UDEV_ENTRIES list and stays true only while each one tests
// false, so a single entry left bound makes the whole check fail; the tests use it after an unload
// and after a failed load.
bool EveryUdevEntryEmpty() {
    bool empty = true;
#define KESTRA_CHECK_EMPTY(name) empty = empty && !Udev.name;
    KESTRA_UDEV_ENTRIES(KESTRA_CHECK_EMPTY)
#undef KESTRA_CHECK_EMPTY
    return empty;
}

// The same walk as EveryUdevEntryEmpty, but it holds only if every entry converts to true, so one
// unbound name after a load is enough to fail it.
bool EveryUdevEntryBound() {
    bool bound = true;
#define KESTRA_CHECK_BOUND(name) bound = bound && static_cast<bool>(Udev.name);
    KESTRA_UDEV_ENTRIES(KESTRA_CHECK_BOUND)
#undef KESTRA_CHECK_BOUND
    return bound;
}

// Counts the bound entries of the Hid table. Comparing the count with HidEntryCount shows the
// table is fully bound, and comparing it with 0 shows it is fully empty.
int HidEntriesBound() {
    int bound = 0;
#define KESTRA_COUNT_BOUND(entry, exportName, type) bound += Hid.entry ? 1 : 0;
    KESTRA_HID_ENTRIES(KESTRA_COUNT_BOUND)
#undef KESTRA_COUNT_BOUND
    return bound;
}

// Counts the entries that KESTRA_HID_ENTRIES names, whatever their state, so the full-table check
// follows the list without a hand-kept number.
int HidEntryCount() {
    int count = 0;
#define KESTRA_COUNT(entry, exportName, type) ++count;
    KESTRA_HID_ENTRIES(KESTRA_COUNT)
#undef KESTRA_COUNT
    return count;
}

// Each test leaves the bindings as it found them: unbound, real library name.
class BindingTest : public ::testing::Test {
  protected:
    // A test may leave several setup references, as SetupApiCountsReferences does, so unloading
    // repeats until none remain. The real library name is put back so that
    // RealLibudevListsHidrawNodes, which sets no name, loads the machine's libudev.
    void TearDown() override {
        while (IsSetupApiLoaded()) UnloadSetupApi();
        UnloadHid();
        SetSetupApiLibraryName("libudev.so.1");
    }
};

// Drives the free module helpers against the fake udev library. LoadModule fills an empty handle,
// and UnloadModule empties it again.
TEST_F(BindingTest, ModuleHelpersKeepTheirHandleRules) {
    LibraryHandle handle = nullptr;
    ASSERT_TRUE(LoadModule(handle, KESTRA_FAKE_UDEV));
    const LibraryHandle first = handle;
    // A handle already set counts as loaded and is left alone.
    EXPECT_TRUE(LoadModule(handle, "no-such-library.so"));
    EXPECT_EQ(handle, first);

    // allFound is shared across lookups and only ever cleared, so one flag can report whether a
    // whole batch of names resolved.
    bool allFound = true;
    EXPECT_NE(GetModuleSymbolEx(handle, "udev_new", allFound), nullptr);
    EXPECT_TRUE(allFound);
    EXPECT_EQ(GetModuleSymbolEx(handle, "udev_no_such_function", allFound), nullptr);
    EXPECT_FALSE(allFound);
    // Once false the flag stays false, also for a name that is found.
    EXPECT_NE(GetModuleSymbolEx(handle, "udev_new", allFound), nullptr);
    EXPECT_FALSE(allFound);

    // The fake library exports a counter that starts at 42. Writing 7 and reading it back shows
    // that both helpers reach the same exported storage.
    int value = 0;
    ASSERT_TRUE(ReadModuleData(handle, "kestra_fake_udev_counter", &value, sizeof value));
    EXPECT_EQ(value, 42);
    const int changed = 7;
    ASSERT_TRUE(WriteModuleData(handle, "kestra_fake_udev_counter", &changed, sizeof changed));
    ASSERT_TRUE(ReadModuleData(handle, "kestra_fake_udev_counter", &value, sizeof value));
    EXPECT_EQ(value, 7);
    // Puts the counter back to 42, the value SharedLibraryReportsWhatIsMissing expects to read
    // through its own loader.
    WriteModuleData(handle, "kestra_fake_udev_counter", &(value = 42), sizeof value);
    EXPECT_FALSE(ReadModuleData(handle, "no_such_data", &value, sizeof value));

    // After an unload the handle is null, a lookup on it yields null, a second unload is harmless,
    // and a failed load leaves the handle null.
    UnloadModule(handle);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(GetModuleSymbol(handle, "udev_new"), nullptr);
    UnloadModule(handle);  // an empty handle is fine
    EXPECT_FALSE(LoadModule(handle, "no-such-library.so"));
    EXPECT_EQ(handle, nullptr);
}

// Gives GetProcedure a variable that already holds a non-null function.
int Placeholder() { return 0; }

// Keeps every code passed to the Error override, so a test can count the failures a loader reports
// and see their codes.
class RecordingLoader : public SharedLibrary {
  public:
    using SharedLibrary::SharedLibrary;
    std::vector<std::uint32_t> errors;

  protected:
    void Error(std::uint32_t code, std::string_view) override { errors.push_back(code); }
};

TEST_F(BindingTest, SharedLibraryReportsWhatIsMissing) {
    RecordingLoader loader(KESTRA_FAKE_UDEV, SharedLibrary::LoadFlag::LazyBinding |
                                                 SharedLibrary::LoadFlag::AlteredSearchPath);
    ASSERT_TRUE(loader.Loaded());

    udev* (*create)() = nullptr;
    EXPECT_TRUE(loader.GetProcedure("udev_new", create));
    EXPECT_NE(create, nullptr);
    // Because the variable is already filled, the first call returns true without recording an
    // error. Only after it is reset to null does the lookup run, fail, and record one error.
    int (*missing)() = &Placeholder;
    // A filled variable is left alone.
    EXPECT_TRUE(loader.GetProcedure("udev_no_such_function", missing));
    missing = nullptr;
    EXPECT_FALSE(loader.GetProcedure("udev_no_such_function", missing));
    EXPECT_EQ(missing, nullptr);
    ASSERT_EQ(loader.errors.size(), 1u);
    EXPECT_EQ(loader.errors[0], SharedLibrary::TYPE_E_ELEMENTNOTFOUND);

    int value = 0;
    EXPECT_TRUE(loader.GetExportedSymbol("kestra_fake_udev_counter", &value, sizeof value));
    EXPECT_EQ(value, 42);
    loader.Unload();
    EXPECT_FALSE(loader.Loaded());
    EXPECT_FALSE(loader.GetExportedSymbol("kestra_fake_udev_counter", &value, sizeof value));
    // A symbol read after Unload fails and records the loader's second error.
    EXPECT_EQ(loader.errors.size(), 2u);

    RecordingLoader absent("no-such-library.so");
    EXPECT_FALSE(absent.Loaded());
    // The explicit Load() after construction is the call whose failure reaches the override, so
    // its ERROR_MOD_NOT_FOUND is the only code recorded.
    EXPECT_FALSE(absent.Load());
    ASSERT_EQ(absent.errors.size(), 1u);  // the constructor's attempt reached only the base
    EXPECT_EQ(absent.errors[0], SharedLibrary::ERROR_MOD_NOT_FOUND);
}

// Two loads give a count of 2. The first unload keeps every entry bound, and only the last one
// clears the module handle and the entries.
TEST_F(BindingTest, SetupApiCountsReferences) {
    SetSetupApiLibraryName(KESTRA_FAKE_UDEV);
    ASSERT_TRUE(LoadSetupApi());
    EXPECT_TRUE(IsSetupApiLoaded());
    EXPECT_TRUE(EveryUdevEntryBound());
    EXPECT_TRUE(LoadSetupApi());
    EXPECT_EQ(SetupApiLoadCount(), 2);

    UnloadSetupApi();
    EXPECT_TRUE(IsSetupApiLoaded());
    EXPECT_TRUE(EveryUdevEntryBound());
    UnloadSetupApi();
    EXPECT_FALSE(IsSetupApiLoaded());
    EXPECT_EQ(GetSetupApiModuleHandle(), nullptr);
    EXPECT_TRUE(EveryUdevEntryEmpty());

    // A stray release does not drive the count below zero.
    UnloadSetupApi();
    EXPECT_EQ(SetupApiLoadCount(), 0);
    ASSERT_TRUE(LoadSetupApi());
    EXPECT_EQ(SetupApiLoadCount(), 1);
}

TEST_F(BindingTest, SetupApiIsAllOrNothing) {
    struct Case {
        const char* library;
        const char* what;
    };
    // The first case is a library that lacks one name and the second is no library at all. Either
    // must leave nothing bound and no reference counted.
    for (const Case& c : {Case{KESTRA_FAKE_UDEV_LACKING, "one name missing"},
                          Case{"no-such-library.so", "no library"}}) {
        SCOPED_TRACE(c.what);
        SetSetupApiLibraryName(c.library);
        EXPECT_FALSE(LoadSetupApi());
        EXPECT_FALSE(IsSetupApiLoaded());
        EXPECT_TRUE(EveryUdevEntryEmpty());
        // No reference is left behind, so the next load tries again.
        EXPECT_EQ(SetupApiLoadCount(), 0);
    }
    // Loading the complete fake right after both failures must succeed, so no state from a failed
    // attempt blocks a retry.
    SetSetupApiLibraryName(KESTRA_FAKE_UDEV);
    EXPECT_TRUE(LoadSetupApi());
}

TEST_F(BindingTest, HidTableIsAllOrNothing) {
    ASSERT_TRUE(LoadHid());
    EXPECT_TRUE(IsHidLoaded());
    EXPECT_EQ(HidEntriesBound(), HidEntryCount());
    // The button entries are the usage functions.
    EXPECT_EQ(Hid.HidP_GetButtons.get(), Hid.HidP_GetUsages.get());
    EXPECT_EQ(Hid.HidP_MaxButtonListLength.get(), Hid.HidP_MaxUsageListLength.get());
    EXPECT_TRUE(LoadHid());  // again while bound: looked up again
    UnloadHid();
    EXPECT_FALSE(IsHidLoaded());
    EXPECT_EQ(HidEntriesBound(), 0);

    // For each export in turn, the export list is rebuilt without it, and LoadHidFrom must refuse
    // the list and bind nothing. With N exports that gives N runs of N-1 names, so no single
    // missing name can leave a half-bound table.
    const auto all = HidrawExports();
    for (std::size_t leftOut = 0; leftOut < all.size(); ++leftOut) {
        std::vector<HidExport> lacking(all.begin(), all.end());
        lacking.erase(lacking.begin() + static_cast<std::ptrdiff_t>(leftOut));
        SCOPED_TRACE(all[leftOut].name);
        EXPECT_FALSE(LoadHidFrom(lacking));
        EXPECT_FALSE(IsHidLoaded());
        EXPECT_EQ(HidEntriesBound(), 0);
    }
}

// Before LoadHid, the wrapper returns HIDP_STATUS_NOT_IMPLEMENTED. Once the table is bound, an
// empty preparsed-data argument reaches the real function and yields
// HIDP_STATUS_INVALID_PREPARSED_DATA. Usage pairs match only when both the usage and the page are
// equal.
TEST_F(BindingTest, HidHelpersNeedTheTable) {
    std::uint16_t length = 0;
    EXPECT_EQ(HidP_GetButtonCaps_(HidReportType::Input, {}, length, nullptr),
              HIDP_STATUS_NOT_IMPLEMENTED);
    ASSERT_TRUE(LoadHid());
    EXPECT_EQ(HidP_GetValueCaps_(HidReportType::Input, {}, length, nullptr),
              HIDP_STATUS_INVALID_PREPARSED_DATA);
    EXPECT_TRUE(HidP_IsSameUsageAndPage_({1, 0xFF00}, {1, 0xFF00}));
    EXPECT_FALSE(HidP_IsSameUsageAndPage_({1, 0xFF00}, {2, 0xFF00}));
    EXPECT_FALSE(HidP_IsSameUsageAndPage_({1, 0xFF00}, {1, 0xFF01}));
}

// Runs the window's loop until done() holds or the generous time-out passes.
template <typename Done>
bool PumpUntil(Done done) {
    // Processes events in slices of at most 20 ms until done() holds or 5000 ms pass. The final
    // done() call lets a condition met during the last slice still count.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

// With a library that lacks a name, the controller binds neither table, so it neither watches nor
// scans. OnDeviceChange stays silent through construction, event processing and destruction.
TEST_F(BindingTest, ControllerWithoutBindingsStartsEmpty) {
    SetSetupApiLibraryName(KESTRA_FAKE_UDEV_LACKING);
    WindowThreadHandOff handOff;
    int changes = 0;
    {
        HidDeviceManager controller(handOff);
        controller.OnDeviceChange = [&](QObject*) { ++changes; };
        EXPECT_FALSE(IsSetupApiLoaded());
        EXPECT_FALSE(IsHidLoaded());
        EXPECT_FALSE(controller.Watching());
        EXPECT_EQ(controller.InterfaceClassGuid(), kHidInterfaceClassGuid);
        QCoreApplication::processEvents();
        EXPECT_EQ(controller.Enumerate(), 0);
        EXPECT_TRUE(controller.DeviceList().empty());
        HidDevice* device = nullptr;
        EXPECT_FALSE(controller.CheckOut(device));
        EXPECT_EQ(device, nullptr);
        EXPECT_TRUE(HidDeviceManager::HidVersion().empty());
    }
    EXPECT_EQ(changes, 0);  // nothing is bound, so nothing is watched or scanned
}

// With the complete fake library the controller binds both tables itself. Its first scan reports
// exactly one change, with the controller as the sender, even though there are no devices.
TEST_F(BindingTest, ControllerOverALibudevWithoutDevices) {
    SetSetupApiLibraryName(KESTRA_FAKE_UDEV);
    WindowThreadHandOff handOff;
    int changes = 0;
    {
        HidDeviceManager controller(handOff);
        controller.OnDeviceChange = [&](QObject* sender) {
            EXPECT_EQ(sender, &controller);
            ++changes;
        };
        EXPECT_TRUE(IsSetupApiLoaded());
        EXPECT_TRUE(IsHidLoaded());
        EXPECT_TRUE(PumpUntil([&] { return changes == 1; }));
        EXPECT_TRUE(controller.DeviceList().empty());
        EXPECT_EQ(controller.Enumerate(), 0);
    }
    // The controller gives back what it bound.
    EXPECT_FALSE(IsSetupApiLoaded());
    EXPECT_FALSE(IsHidLoaded());
}

// The real libudev on this machine: the binding and a scan of whatever
// hidraw nodes exist, maybe none.
TEST_F(BindingTest, RealLibudevListsHidrawNodes) {
    // The test's own reference is released once the binding has been checked, so the controller's
    // load is the one that holds libudev for the scan.
    if (!LoadSetupApi()) GTEST_SKIP() << "libudev.so.1 is not installed here";
    EXPECT_TRUE(EveryUdevEntryBound());
    EXPECT_FALSE(HidDeviceManager::HidVersion().empty());
    UnloadSetupApi();

    WindowThreadHandOff handOff;
    int changes = 0;
    HidDeviceManager controller(handOff);
    controller.OnDeviceChange = [&](QObject*) { ++changes; };
    // rfind(..., 0) returns 0 only when the path begins with "/dev/hidraw", so each listed device
    // must be a hidraw node of class "hid".
    ASSERT_TRUE(PumpUntil([&] { return changes == 1; }));
    for (const HidDevice* device : controller.DeviceList()) {
        EXPECT_EQ(device->PnPInfo().DevicePath.rfind("/dev/hidraw", 0), 0u);
        EXPECT_EQ(device->PnPInfo().DeviceClass, "hid");
    }
}

}  // namespace
