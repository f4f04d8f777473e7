// The device controller over a virtual bus: scans, enumeration, check-out
// and check-in, unplug and replug, and the counters after each scan.
#include "VirtualBusFixture.h"

#include "hid/HidBinding.h"
#include "hid/HidErrors.h"
#include "hid/HidReportReader.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace hidtest {
namespace {

using ControllerTest = VirtualBusFixture;

// The expected number of devices checked in, checked out and unplugged, in the order
// ExpectCounters compares them.
struct Counters {
    int checkedIn, checkedOut, unplugged;
};

void ExpectCounters(const HidDeviceManager& controller, Counters expected) {
    EXPECT_EQ(controller.CheckedInCount(), expected.checkedIn);
    EXPECT_EQ(controller.CheckedOutCount(), expected.checkedOut);
    EXPECT_EQ(controller.UnpluggedCount(), expected.unplugged);
}

// The first scan reports one change carrying kFirstScanParam, even on an empty bus.
// SetVersion("2.0") leaves Version() at "1.0.32".
TEST_F(ControllerTest, FirstScanReportsAChangeEvenWithoutDevices) {
    StartController();
    EXPECT_EQ(changes_, 1);
    EXPECT_EQ(controller_->LastChangeParam(), HidDeviceManager::kFirstScanParam);
    EXPECT_TRUE(controller_->Watching());
    EXPECT_EQ(controller_->Enumerate(), 0);
    ExpectCounters(*controller_, {0, 0, 0});
    EXPECT_EQ(controller_->Version(), "1.0.32");
    controller_->SetVersion("2.0");
    EXPECT_EQ(controller_->Version(), "1.0.32");

    // A notification that changes nothing is not reported.
    controller_->EventPipe(0);
    // Waits long enough for the bus watcher to react before checking that the change count stayed
    // at one.
    PumpFor(200);
    EXPECT_EQ(changes_, 1);
    // Nor are files of the bus that are no device.
    std::ofstream(busDir_.Path() + "/.unit.123.tmp") << "instance=1\n";
    std::ofstream(busDir_.Path() + "/notes.txt") << "x";
    PumpFor(200);
    EXPECT_EQ(changes_, 1);
}

// A device attached before the controller starts is found by the first scan. It is kept in the
// pool, so the counters show one checked in and none out.
TEST_F(ControllerTest, FirstScanFindsADeviceAttachedBeforeStartUp) {
    Attach("unit", kRunProduct);
    StartController();
    ASSERT_EQ(controller_->DeviceList().size(), 1u);
    const HidDevice* device = controller_->DeviceList()[0];
    EXPECT_EQ(device->Attributes().VendorID, kVendor);
    EXPECT_EQ(device->Attributes().ProductID, kRunProduct);
    EXPECT_EQ(device->Attributes().VersionNumber, 0x0104);
    EXPECT_EQ(device->PnPInfo().DevicePath, busDir_.Path() + "/unit.sock");
    EXPECT_EQ(device->PnPInfo().DeviceInstance, devices_["unit"].bus->Instance());
    EXPECT_EQ(device->PnPInfo().DeviceClass, "hid");
    EXPECT_EQ(device->PnPInfo().Mfg, "Kestra Audio");
    ExpectCounters(*controller_, {1, 0, 0});
}

// Enumerate returns how many devices it offered, including the one whose handler returned false.
// With three devices and false at index 1, it offers 0 and 1 and returns 2. With no handler it
// returns 1.
TEST_F(ControllerTest, EnumerateStopsAtTheFirstFalse) {
    StartController();
    Attach("a", kRunProduct);
    Attach("b", kBootProduct);
    Attach("c", kRunProduct);
    ASSERT_EQ(controller_->DeviceList().size(), 3u);

    // Without a handler the walk stops after the first device.
    EXPECT_EQ(controller_->Enumerate(), 1);

    std::vector<int> offered;
    controller_->OnEnumerate = [&](HidDevice* device, int index) {
        EXPECT_EQ(device, controller_->DeviceList()[static_cast<std::size_t>(index)]);
        EXPECT_TRUE(device->InEventCall());
        EXPECT_TRUE(device->IsAccessible());
        offered.push_back(index);
        return index != 1;
    };
    EXPECT_EQ(controller_->Enumerate(), 2);
    EXPECT_EQ(offered, (std::vector<int>{0, 1}));
}

// Files that the handler opens on a pooled device are closed once Enumerate returns, but a device
// checked out inside the handler keeps its three files open. The counters then show one pooled
// device and one held.
TEST_F(ControllerTest, EnumerateClosesWhatItDidNotCheckOut) {
    StartController();
    Attach("run", kRunProduct);
    Attach("boot", kBootProduct);
    controller_->OnEnumerate = [&](HidDevice* device, int index) {
        EXPECT_TRUE(device->OpenFile());
        EXPECT_TRUE(device->OpenFileEx(HidOpenMode::Read));
        EXPECT_TRUE(device->OpenFileEx(HidOpenMode::Write));
        if (device->Attributes().ProductID == kBootProduct) {
            HidDevice* held = nullptr;
            EXPECT_TRUE(controller_->CheckOutByIndex(held, index));
            EXPECT_EQ(held, device);
        }
        return true;
    };
    EXPECT_EQ(controller_->Enumerate(), 2);
    for (const HidDevice* device : controller_->DeviceList()) {
        const bool held = device->Attributes().ProductID == kBootProduct;
        SCOPED_TRACE(held ? "checked out" : "pooled");
        EXPECT_FALSE(device->InEventCall());
        EXPECT_EQ(device->IsFileOpen(), held);
        EXPECT_EQ(device->IsFileExOpen(HidOpenMode::Read), held);
        EXPECT_EQ(device->IsFileExOpen(HidOpenMode::Write), held);
    }
    ExpectCounters(*controller_, {1, 1, 0});
    // A pooled device outside a callback cannot be opened.
    HidDevice* pooled = controller_->DeviceList()[static_cast<std::size_t>(IndexOf("run"))];
    EXPECT_FALSE(pooled->IsAccessible());
    EXPECT_FALSE(pooled->OpenFile());
}

// The out pointer is pre-set to a non-null sentinel for each bad index, so the check shows that a
// failed check-out writes nullptr. With one device, index 1 is already out of range.
TEST_F(ControllerTest, CheckOutByIndexKeepsToTheList) {
    StartController();
    Attach("unit", kRunProduct);
    HidDevice* device = reinterpret_cast<HidDevice*>(0x1);
    for (int index : {-1, 1, 100}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(controller_->CheckOutByIndex(device, index));
        EXPECT_EQ(device, nullptr);
        device = reinterpret_cast<HidDevice*>(0x1);
    }
    ASSERT_TRUE(controller_->CheckOutByIndex(device, 0));
    EXPECT_TRUE(device->CheckedOut());
    ExpectCounters(*controller_, {0, 1, 0});
    HidDevice* second = nullptr;
    // A device already checked out cannot be checked out again, by index, by any selector, or
    // through its own CheckOut.
    EXPECT_FALSE(controller_->CheckOutByIndex(second, 0));
    EXPECT_EQ(second, nullptr);
    EXPECT_FALSE(controller_->CheckOut(second));
    EXPECT_FALSE(device->CheckOut());  // the device side agrees

    // CheckIn nulls the caller's pointer and returns the device to the pool. A second CheckIn with
    // a null pointer changes no counter.
    controller_->CheckIn(device);
    EXPECT_EQ(device, nullptr);
    ExpectCounters(*controller_, {1, 0, 0});
    controller_->CheckIn(device);  // none: nothing happens
    ExpectCounters(*controller_, {1, 0, 0});
}

TEST_F(ControllerTest, CheckOutBySelectors) {
    StartController();
    Attach("run", kRunProduct);
    Attach("boot", kBootProduct);
    HidDevice* device = nullptr;

    // A product of -1 matches any product of the vendor. Here CountByID gives 2, and CheckOutByID
    // with -1 takes the one device not already held.
    EXPECT_EQ(controller_->CountByID(kVendor, -1), 2);
    EXPECT_EQ(controller_->CountByID(kVendor, kBootProduct), 1);
    EXPECT_EQ(controller_->CountByID(0x1234, -1), 0);
    EXPECT_FALSE(controller_->CheckOutByID(device, 0x1234, -1));
    ASSERT_TRUE(controller_->CheckOutByID(device, kVendor, kBootProduct));
    EXPECT_EQ(device->Attributes().ProductID, kBootProduct);
    HidDevice* any = nullptr;
    ASSERT_TRUE(controller_->CheckOutByID(any, kVendor, -1));  // the other one
    EXPECT_EQ(any->Attributes().ProductID, kRunProduct);
    controller_->CheckIn(device);
    controller_->CheckIn(any);

    // Names can be read only while a device is accessible: a device never
    // accessible offers none.
    EXPECT_FALSE(controller_->CheckOutByProductName(device, u"KESTRA boot"));
    EXPECT_FALSE(controller_->CheckOutByProductName(device, u""));
    EXPECT_FALSE(controller_->CheckOutByClass(device, ""));
    EXPECT_EQ(controller_->CountByClass("hid"), 2);
    // Both devices are of class "hid", and the first listed one, the run unit, is the one taken.
    // While it is held, its product, vendor and serial strings are read.
    ASSERT_TRUE(controller_->CheckOutByClass(device, "hid"));
    EXPECT_EQ(device->GetProductName(), u"KESTRA run");
    EXPECT_EQ(device->GetVendorName(), u"Kestra Audio");
    EXPECT_EQ(device->GetSerialNumber(), u"SN-run");
    controller_->CheckIn(device);
    // Now the name is cached on the pooled device.
    ASSERT_TRUE(controller_->CheckOutByProductName(device, u"KESTRA run"));
    controller_->CheckIn(device);
    ASSERT_TRUE(controller_->CheckOutByVendorName(device, u"Kestra Audio"));
    controller_->CheckIn(device);

    // A capture-free static lambda, so the same predicate serves both CountByCallback and
    // CheckOutByCallback.
    static const auto isBoot = [](HidDevice* d) {
        EXPECT_TRUE(d->IsAccessible());
        return d->Attributes().ProductID == kBootProduct;
    };
    EXPECT_EQ(controller_->CountByCallback(isBoot), 1);
    ASSERT_TRUE(controller_->CheckOutByCallback(device, isBoot));
    EXPECT_EQ(device->Attributes().ProductID, kBootProduct);
    EXPECT_FALSE(device->InEventCall());
    EXPECT_FALSE(controller_->CheckOutByCallback(any, isBoot));  // only the checked-out one matches
    EXPECT_EQ(any, nullptr);
    controller_->CheckIn(device);
    ExpectCounters(*controller_, {2, 0, 0});
}

// Unplugging a held device runs the unplug handler before OnRemoval and leaves the object listed
// until check-in. The counters move it from checked out to unplugged.
TEST_F(ControllerTest, UnplugOfACheckedOutDevice) {
    StartController();
    Attach("unit", kRunProduct);
    HidDevice* held = nullptr;
    ASSERT_TRUE(controller_->CheckOutByIndex(held, 0));

    std::vector<std::string> events;
    controller_->SetOnDeviceUnplug([&](HidDevice* device) {
        EXPECT_EQ(device, held);
        EXPECT_FALSE(device->PluggedIn());
        events.push_back("unplug");
    });
    controller_->OnRemoval = [&](HidDevice* device) {
        EXPECT_EQ(device, held);
        EXPECT_TRUE(device->InEventCall());
        events.push_back("removal");
    };
    const int before = changes_;
    Detach("unit");
    EXPECT_EQ(events, (std::vector<std::string>{"unplug", "removal"}));
    EXPECT_EQ(changes_, before + 1);
    ASSERT_EQ(controller_->DeviceList().size(), 1u);  // listed until checked in
    EXPECT_FALSE(held->PluggedIn());
    EXPECT_FALSE(held->IsFileOpen());
    EXPECT_FALSE(held->CheckOut());
    ExpectCounters(*controller_, {0, 0, 1});

    // Still checked out: every later scan counts it as vanished again, but
    // the unplug handler ran once.
    controller_->EventPipe(0);
    EXPECT_EQ(events, (std::vector<std::string>{"unplug", "removal", "removal"}));

    // CheckIn of an unplugged device removes it from the list and the unplugged count.
    controller_->CheckIn(held);
    EXPECT_TRUE(controller_->DeviceList().empty());
    ExpectCounters(*controller_, {0, 0, 0});
}

// A pooled device that is unplugged is dropped from the list at once. Only the other device stays,
// pooled.
TEST_F(ControllerTest, UnplugOfAPooledDevice) {
    StartController();
    Attach("a", kRunProduct);
    Attach("b", kBootProduct);
    std::vector<std::string> events;
    controller_->SetOnDeviceUnplug([&](HidDevice*) { events.push_back("unplug"); });
    controller_->OnRemoval = [&](HidDevice*) { events.push_back("removal"); };
    Detach("a");
    EXPECT_EQ(events, (std::vector<std::string>{"unplug", "removal"}));
    ASSERT_EQ(controller_->DeviceList().size(), 1u);
    EXPECT_EQ(controller_->DeviceList()[0]->Attributes().ProductID, kBootProduct);
    ExpectCounters(*controller_, {1, 0, 0});
}

TEST_F(ControllerTest, UnplugHandlerMayCheckTheDeviceIn) {
    StartController();
    Attach("unit", kRunProduct);
    HidDevice* held = nullptr;
    ASSERT_TRUE(controller_->CheckOutByIndex(held, 0));
    bool removalSeen = false;
    // The handler checks the device in and clears held, so nothing touches the destroyed object
    // afterwards.
    controller_->SetOnDeviceUnplug([&](HidDevice* device) {
        controller_->CheckIn(device);  // destroys it
        held = nullptr;
    });
    controller_->OnRemoval = [&](HidDevice*) { removalSeen = true; };
    Detach("unit");
    EXPECT_FALSE(removalSeen);  // the scan does nothing more with a destroyed device
    EXPECT_TRUE(controller_->DeviceList().empty());
    ExpectCounters(*controller_, {0, 0, 0});
}

// A replug while the old object is held appends a new object with a different instance after the
// stale one. OnArrival fires for the new object only, and the stale entry stays until check-in.
TEST_F(ControllerTest, ReplugWhileTheOldObjectIsCheckedOut) {
    StartController();
    Attach("unit", kRunProduct);
    HidDevice* held = nullptr;
    ASSERT_TRUE(controller_->CheckOutByIndex(held, 0));
    std::vector<HidDevice*> arrivals;
    controller_->OnArrival = [&](HidDevice* device) {
        EXPECT_TRUE(device->InEventCall());
        arrivals.push_back(device);
    };

    Detach("unit");
    Reattach("unit");
    ASSERT_EQ(controller_->DeviceList().size(), 2u);
    EXPECT_EQ(controller_->DeviceList()[0], held);
    EXPECT_FALSE(held->PluggedIn());
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(controller_->DeviceList()[1], arrivals[0]);
    EXPECT_TRUE(arrivals[0]->PluggedIn());
    EXPECT_NE(arrivals[0]->PnPInfo().DeviceInstance, held->PnPInfo().DeviceInstance);
    ExpectCounters(*controller_, {1, 0, 1});

    controller_->CheckIn(held);
    ASSERT_EQ(controller_->DeviceList().size(), 1u);
    ExpectCounters(*controller_, {1, 0, 0});
    // The stale object can no longer reach the socket name that the new
    // attachment took over.
}

// Deleting a held device puts a fresh, pooled object at the same list index. It has the same
// instance and keeps the 250 ms sleep time, so the counters show two pooled devices.
TEST_F(ControllerTest, DestroyingACheckedOutDeviceLeavesAFreshOneInItsPlace) {
    StartController();
    Attach("a", kRunProduct);
    Attach("b", kBootProduct);
    HidDevice* held = nullptr;
    ASSERT_TRUE(controller_->CheckOutByIndex(held, 1));
    held->SetThreadSleepTime(250);
    const auto instance = held->PnPInfo().DeviceInstance;
    delete held;
    ASSERT_EQ(controller_->DeviceList().size(), 2u);
    HidDevice* fresh = controller_->DeviceList()[1];
    EXPECT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->CheckedOut());
    EXPECT_TRUE(fresh->PluggedIn());
    EXPECT_EQ(fresh->PnPInfo().DeviceInstance, instance);
    EXPECT_EQ(fresh->ThreadSleepTime(), 250);
    ExpectCounters(*controller_, {2, 0, 0});
}

TEST_F(ControllerTest, ScansDoNotReopenListedDevices) {
    StartController();
    Attach("unit", kRunProduct);
    bool unplugged = false;
    controller_->SetOnDeviceUnplug([&](HidDevice*) { unplugged = true; });
    const int before = changes_;
    // Far more scans than the device's connection backlog holds: a listed
    // device is not connected to again, so none of them finds it missing.
    for (int i = 0; i < 2000; ++i) controller_->EventPipe(0);
    EXPECT_FALSE(unplugged);
    EXPECT_EQ(changes_, before);
    EXPECT_EQ(controller_->DeviceList().size(), 1u);
}

// A socket file that is bound and then closed stays on disk, so its description is found but the
// connect is refused. Only the device that can be opened is listed.
TEST_F(ControllerTest, ADeviceThatCannotBeOpenedIsLeftOut) {
    StartController();
    // A description whose socket nobody listens on.
    const std::string socketPath = busDir_.Path() + "/ghost.sock";
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // bound but never listening: connect is refused
    std::ofstream(busDir_.Path() + "/ghost.dev")
        << "instance=5\nvendor=0x0168\nproduct=0x0821\nversion=0x0001\nreport_descriptor=0600ff\n";
    Attach("unit", kRunProduct);
    ASSERT_EQ(controller_->DeviceList().size(), 1u);
    EXPECT_EQ(controller_->DeviceList()[0]->PnPInfo().DevicePath, busDir_.Path() + "/unit.sock");
}

// A device of the bus made by hand: a socket that listens but never accepts
// (so never takes a report), and its description. Returns the listener.
int ListenAsDevice(const std::string& busDir, const std::string& name, int instance) {
    // Writes the report descriptor as two lowercase hex digits per byte, high nibble first. For
    // example, byte 0xA1 becomes "a1".
    const std::string socketPath = busDir + "/" + name + ".sock";
    const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The listener is given a backlog of 8 but never accepts, so connections queue and sent
    // reports are never taken.
    EXPECT_EQ(::listen(listener, 8), 0);
    std::string description = "instance=" + std::to_string(instance) +
                              "\nvendor=0x0168\nproduct=0x0821\nversion=0x0001\n";
    description += "report_descriptor=";
    for (std::uint8_t byte : kUnitDescriptor) {
        static const char digits[] = "0123456789abcdef";
        description += digits[byte >> 4];
        description += digits[byte & 15];
    }
    std::ofstream(busDir + "/" + name + ".dev") << description << "\n";
    return listener;
}

TEST_F(ControllerTest, WriteToADeviceThatStopsReadingFails) {
    StartController();
    const int listener = ListenAsDevice(busDir_.Path(), "stuck", 9);
    // Waits for two changes: the first scan and the scan that finds the hand-made device.
    ASSERT_TRUE(WaitForChanges(2));

    HidDevice* held = nullptr;
    ASSERT_TRUE(controller_->CheckOutByIndex(held, 0));
    std::vector<std::uint8_t> report(65, 0);
    std::uint32_t written = 0;
    bool failed = false;
    // Writes 65-byte reports, up to 1000 of them, until one fails. The loop cap keeps a write that
    // never fails from running the test forever.
    for (int i = 0; i < 1000 && !failed; ++i) {
        failed = !held->WriteFile(report.data(), 65, written);
    }
    // Once the device's queue is full the write gives up instead of hanging.
    EXPECT_TRUE(failed);
    controller_->CheckIn(held);
    ::close(listener);
}

TEST_F(ControllerTest, ADeviceWhoseProcessDiesIsUnpluggedAtOnceAndItsFilesAreStale) {
    StartController();
    // A device made by ListenAsDevice whose listener the test closes later, standing in for the
    // device's process ending.
    const int listener = ListenAsDevice(busDir_.Path(), "doomed", 11);
    ASSERT_TRUE(WaitForChanges(2));
    // A holder that takes reports, so the device's reader runs.
    controller_->SetOnDeviceData([](HidDevice*, std::uint8_t, const void*, std::uint16_t) {});
    HidDevice* held = nullptr;
    ASSERT_TRUE(controller_->CheckOutByIndex(held, 0));
    int unplugs = 0;
    // The handler checks the device in itself, so the empty list afterwards shows that the unplug
    // was handled without any later scan.
    controller_->SetOnDeviceUnplug([&](HidDevice* device) {
        ++unplugs;
        controller_->CheckIn(device);
    });
    PumpFor(100);  // the reader connects

    // The process ends: its socket file and description stay behind, and
    // no device notice comes.
    ::close(listener);
    ASSERT_TRUE(PumpUntil([&] { return unplugs == 1; }, 2000)) << "the end went unnoticed";
    EXPECT_TRUE(controller_->DeviceList().empty());

    // What it left behind is no device to a new controller either.
    controller_.reset();
    changes_ = 0;
    StartController();
    EXPECT_TRUE(controller_->DeviceList().empty());
    EXPECT_TRUE(controller_->UnavailableDevices().empty());
}

TEST_F(ControllerTest, DeviceChangeWhileAScanRunsScansOnceMoreAfterIt) {
    StartController();
    // A second unit appears while the first one's arrival handler runs (as
    // if a modal loop delivered its notification there): it is listed by a
    // scan that follows, not nested inside, the running one.
    bool inside = false;
    // The DeviceDescr check and the inside flag keep the handler from acting again when the second
    // unit's own arrival arrives.
    controller_->OnArrival = [&](HidDevice* device) {
        if (device->PnPInfo().DeviceDescr == "KESTRA second" || inside) return;
        inside = true;
        Attach("second", kBootProduct, kUnitDescriptor, false);
        const int before = changes_;
        controller_->EventPipe(0);
        // The EventPipe call inside the handler must not scan, because a scan is still running.
        // The second unit is listed by a later scan, after the outer one has finished.
        EXPECT_EQ(changes_, before) << "a scan ran nested in another";
        EXPECT_TRUE(controller_->ScanActive());
    };
    Attach("first", kRunProduct, kUnitDescriptor, false);
    controller_->EventPipe(0);
    EXPECT_FALSE(controller_->ScanActive());
    EXPECT_EQ(controller_->DeviceList().size(), 2u);
}

// While the bus directory is a plain file, a scan cannot list it. That must not count as every
// device vanishing, so no removal runs and the held device stays plugged in.
TEST_F(ControllerTest, AFailedListingKeepsEveryDevice) {
    Attach("unit", kRunProduct);
    StartController();
    HidDevice* held = nullptr;
    ASSERT_TRUE(controller_->CheckOutByIndex(held, 0));
    int removals = 0;
    controller_->OnRemoval = [&](HidDevice*) { ++removals; };

    // A bus that cannot be read for a moment: its directory is a file.
    const std::string away = busDir_.Path() + ".away";
    ASSERT_EQ(std::rename(busDir_.Path().c_str(), away.c_str()), 0);
    std::ofstream(busDir_.Path()) << "not a directory";
    controller_->EventPipe(0);
    EXPECT_EQ(removals, 0);
    EXPECT_TRUE(held->PluggedIn());
    EXPECT_EQ(controller_->DeviceList().size(), 1u);

    // The placeholder file is removed before the directory is renamed back. After that, a normal
    // scan still finds the same device and reports no removal.
    ASSERT_EQ(std::remove(busDir_.Path().c_str()), 0);
    ASSERT_EQ(std::rename(away.c_str(), busDir_.Path().c_str()), 0);
    controller_->EventPipe(0);
    EXPECT_EQ(removals, 0);
    EXPECT_TRUE(held->PluggedIn());
    controller_->CheckIn(held);
}

// Assigning the change handler scans at once. The handler is called synchronously, and the device
// attached without waiting is already listed.
TEST_F(ControllerTest, AssigningOnDeviceChangeScansAtOnce) {
    StartController();
    Attach("unit", kRunProduct, kUnitDescriptor, false);
    // Not waiting for the notification: the assignment runs a scan itself.
    int calls = 0;
    controller_->SetOnDeviceChange([&](QObject*) { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(controller_->DeviceList().size(), 1u);
}

TEST_F(ControllerTest, ThreadSleepTimeLimitsAndPropagation) {
    StartController();
    Attach("a", kRunProduct);
    Attach("b", kBootProduct);
    HidDevice* a = controller_->DeviceList()[0];
    HidDevice* b = controller_->DeviceList()[1];
    struct Case {
        int value;
        int expected;
    };
    // Each case first resets the value to 100, so a rejected value shows as 100. The limits are 10
    // and 10000, inclusive: 9 and 10001 are refused, 10 and 10000 are kept.
    for (const Case& c : {Case{9, 100}, Case{10001, 100}, Case{10, 10}, Case{10000, 10000}}) {
        SCOPED_TRACE(c.value);
        a->SetThreadSleepTime(100);
        a->SetThreadSleepTime(c.value);
        EXPECT_EQ(a->ThreadSleepTime(), c.expected);
    }
    a->SetThreadSleepTime(100);
    b->SetThreadSleepTime(300);
    // Device a was at 100 and follows the controller to 50. Device b, set to its own 300, keeps
    // it.
    controller_->SetDevThreadSleepTime(50);  // reaches only the device at the old value
    EXPECT_EQ(controller_->DevThreadSleepTime(), 50);
    EXPECT_EQ(a->ThreadSleepTime(), 50);
    EXPECT_EQ(b->ThreadSleepTime(), 300);
}

TEST_F(ControllerTest, DeviceFactsAndLimits) {
    // Neither a device nor a report reader can be built directly; both constructors throw
    // HidManagerError.
    EXPECT_THROW(HidDevice(), HidManagerError);
    try {
        HidReportReader reader;
        FAIL() << "no exception";
    } catch (const HidManagerError& error) {
        EXPECT_STREQ(error.what(), "Direct creation of a HidReportReader object is not allowed");
    }

    StartController();
    Attach("unit", kRunProduct);
    HidDevice* device = controller_->DeviceList()[0];
    // Never accessible yet: no caps, no queries.
    const HIDP_CAPS zero = device->GetCaps();
    EXPECT_EQ(zero.InputReportByteLength, 0);
    EXPECT_EQ(zero.UsagePage, 0);
    std::uint16_t count = 0;
    EXPECT_EQ(device->GetButtonCaps({}, count), HIDP_STATUS_NULL);

    HidDevice* held = nullptr;
    ASSERT_TRUE(controller_->CheckOutByIndex(held, 0));
    // Once held, the caps come from the unit's descriptor: page 0xFF00, usage 1, 65-byte input and
    // output reports and no feature report. A link node index past the collection returns a zeroed
    // node.
    const HIDP_CAPS caps = held->Caps();
    EXPECT_EQ(caps.UsagePage, 0xFF00);
    EXPECT_EQ(caps.Usage, 1);
    EXPECT_EQ(caps.InputReportByteLength, 65);
    EXPECT_EQ(caps.OutputReportByteLength, 65);
    EXPECT_EQ(caps.FeatureReportByteLength, 0);
    EXPECT_EQ(held->GetLinkCollectionNode(0).LinkUsagePage, 0xFF00);
    EXPECT_EQ(held->GetLinkCollectionNode(5).LinkUsagePage, 0);
    HIDP_VALUE_CAPS values[4];
    count = 4;
    EXPECT_EQ(held->GetValueCaps(values, count), HIDP_STATUS_SUCCESS);
    EXPECT_EQ(count, 1);
    // With the report type set to Output, MaxUsageListLength must equal a direct call to the bound
    // table function for Output reports on the same preparsed data.
    held->SetReportTypeParam(HidReportType::Output);
    EXPECT_EQ(held->MaxUsageListLength(), Hid.HidP_MaxUsageListLength.get()(
                                              HidReportType::Output, 0, held->GetPreparsedData()));

    // What the bus cannot carry fails and changes nothing.
    std::uint8_t feature[4] = {0};
    // Feature reports, queue flushing and configuration changes fail and leave the device as it
    // was. Flushing also sets errno to EOPNOTSUPP.
    EXPECT_FALSE(held->GetFeature(feature, sizeof feature));
    errno = 0;
    EXPECT_FALSE(held->FlushQueue());
    EXPECT_EQ(errno, EOPNOTSUPP);
    EXPECT_FALSE(held->SetConfiguration({}));
    // Nor does anything that would have to make up a value.
    EXPECT_THROW(held->GetConfiguration(), HidClientError);
    EXPECT_THROW(held->NumInputBuffers(), HidClientError);
    EXPECT_THROW(held->NumOverlappedBuffers(), HidClientError);
    EXPECT_THROW(held->SetNumInputBuffers(64), HidClientError);
    EXPECT_THROW(held->SetNumOverlappedBuffers(64), HidClientError);
    EXPECT_THROW(held->GetPhysicalDescriptor(), HidClientError);
    EXPECT_THROW(held->GetDeviceStringUnicode(1), HidClientError);
    EXPECT_THROW(held->GetDeviceStringAnsi(1), HidClientError);
    EXPECT_THROW(held->GetLanguageStrings(), HidClientError);
    controller_->CheckIn(held);
}

}  // namespace
}  // namespace hidtest
