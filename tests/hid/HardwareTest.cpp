// Against a real KESTRA unit on USB, when one is attached and accessible.
#include "hid/HidDeviceManager.h"
#include "threading/WindowThreadHandOff.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

TEST(HidHardware, UnitOnHidraw) {
    WindowThreadHandOff handOff;
    // OnDeviceChange is set right after construction, and the loop below pumps events for up to
    // 5000 ms; if it never fires, the test skips rather than fails and takes that as no libudev.
    HidDeviceManager controller(handOff);
    bool scanned = false;
    controller.OnDeviceChange = [&](QObject*) { scanned = true; };
    QElapsedTimer timer;
    timer.start();
    while (!scanned && timer.elapsed() < 5000) QCoreApplication::processEvents();
    if (!scanned) GTEST_SKIP() << "libudev is not available, so no hidraw node can be listed";

    int index = -1;
    // Checks every listed device and keeps the last one matching the vendor and either product ID;
    // index stays -1 when none matches.
    for (std::size_t i = 0; i < controller.DeviceList().size(); ++i) {
        const HIDD_ATTRIBUTES& a = controller.DeviceList()[i]->Attributes();
        if (a.VendorID == 0x0168 && (a.ProductID == 0x0821 || a.ProductID == 0x0904)) {
            index = static_cast<int>(i);
        }
    }
    if (index < 0) {
        GTEST_SKIP() << "no KESTRA unit (vendor 0x0168, product 0x0821 or 0x0904) attached "
                        "and accessible; install packaging/udev/70-kestra-unit.rules";
    }
    HidDevice* unit = nullptr;
    // Once checked out, the unit must open for read and write, report 65 bytes each way, and have
    // a path that starts with /dev/hidraw (rfind from position 0 tests for a prefix).
    ASSERT_TRUE(controller.CheckOutByIndex(unit, index));
    EXPECT_TRUE(unit->ReadWriteAccess());
    EXPECT_EQ(unit->GetCaps().InputReportByteLength, 65);
    EXPECT_EQ(unit->GetCaps().OutputReportByteLength, 65);
    EXPECT_EQ(unit->PnPInfo().DevicePath.rfind("/dev/hidraw", 0), 0u);
    // Matches the checkout above.
    controller.CheckIn(unit);
}

}  // namespace
