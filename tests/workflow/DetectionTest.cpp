// The window against devices on a virtual bus: what it holds, what it hands
// to the link, and what it writes.
#include "RecordingLink.h"
#include "WindowFixture.h"

#include "hid/HidDevice.h"
#include "hid/HidDeviceManager.h"
#include "hid/HidDeviceSource.h"
#include "sim/UnitIdentity.h"
#include "sim/bus/VirtualBusDevice.h"
#include "support/TempDir.h"
#include "workflow/StatusBar.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QtTest/QTest>

#include <chrono>
#include <mutex>

namespace {

// Runs the event loop until done() or a generous deadline.
template <class Done>
bool ProcessUntil(Done done, std::chrono::seconds limit = std::chrono::seconds(10)) {
    // Polls done() between event-processing slices of up to 5 ms. It returns false once the
    // deadline passes, so callers can assert on a timeout instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The link factory gives every link the window makes a fresh journal, so journal always records
// the newest link.
class Detection : public WindowFixture {
  protected:
    Detection() {
        updater->SetLinkFactory([this] {
            journal = std::make_shared<LinkJournal>();
            return std::make_unique<RecordingLink>(journal, true);
        });
    }
    // The window's connection is ended and its device manager dropped before the devices detach,
    // so no detach reaches a live manager during teardown.
    ~Detection() override {
        updater->EndConnection();
        updater->deviceManager_.reset();
        for (auto& d : devices) d->Detach();
    }

    // Publishes a device under the bus directory and appends every output report it gets to
    // written. That list is guarded by writtenMutex because the test reads it while polling.
    VirtualBusDevice& AttachDevice(const std::string& name, std::uint16_t product) {
        devices.push_back(std::make_unique<VirtualBusDevice>(busDir.Path(), name));
        VirtualDeviceIdentity identity;
        identity.vendor = 0x0168;
        identity.product = product;
        // The window shows this version as "1.04", as the description test checks.
        identity.version = 0x0104;
        identity.manufacturer = "test";
        identity.productName = "test unit";
        identity.serial = name;
        identity.reportDescriptor = UnitReportDescriptor();
        std::string error;
        const bool attached = devices.back()->Attach(
            identity,
            [this](const std::uint8_t* data, std::size_t size) {
                std::lock_guard lock(writtenMutex);
                written.emplace_back(data, data + size);
            },
            &error);
        EXPECT_TRUE(attached) << error;
        return *devices.back();
    }

    void StartController() {
        updater->CreateDeviceController({HidDeviceSource::VirtualBus, busDir.Path()});
    }

    // A held run-mode unit with an open recording link and the gate set.
    VirtualBusDevice& ConnectedRunModeUnit() {
        VirtualBusDevice& unit = AttachDevice("unit", 0x0821);
        // Starts the window's controller on this test's bus directory; the scan that finds the
        // unit follows from here.
        StartController();
        EXPECT_TRUE(ProcessUntil([&] { return updater->unit_ != nullptr; }));
        // The reader connects on its own thread; reports before that are not replayed.
        EXPECT_TRUE(ProcessUntil([&] { return unit.ConnectionCount() > 0; }));
        // QueryIdentity is expected to leave a link open and the reply gate at 1.
        updater->QueryIdentity();
        EXPECT_NE(updater->link_, nullptr);
        EXPECT_EQ(updater->replyGate_, 1);
        return unit;
    }

    // Pads the given head with zeros to a full 64-byte input report.
    static Bytes Report(std::initializer_list<std::uint8_t> head) {
        Bytes r(head);
        r.resize(64, 0);
        return r;
    }

    TempDir busDir{"det"};
    std::vector<std::unique_ptr<VirtualBusDevice>> devices;
    std::shared_ptr<LinkJournal> journal = std::make_shared<LinkJournal>();
    std::mutex writtenMutex;
    std::vector<Bytes> written;
};

TEST_F(Detection, AUnitAttachedBeforeStartUpIsFoundByTheFirstScan) {
    struct Case {
        std::uint16_t product;
        const char* panel;
    };
    // Each pass clears the manager, the held unit, the earlier devices and Start, so each product
    // is found by its own first scan.
    for (const Case c : {Case{0x0821, "Detect Run HID"}, Case{0x0904, "Detect Update HID"}}) {
        SCOPED_TRACE(c.panel);
        updater->deviceManager_.reset();
        updater->unit_ = nullptr;
        for (auto& d : devices) d->Detach();
        devices.clear();
        updater->startButton_->setEnabled(false);
        AttachDevice("unit", c.product);
        StartController();
        ASSERT_TRUE(ProcessUntil([&] { return updater->unit_ != nullptr; }));
        EXPECT_EQ(updater->Status().PanelText(1), c.panel);
        EXPECT_TRUE(updater->startButton_->isEnabled());
    }
}

TEST_F(Detection, TheFoundUnitIsDescribedBesideThePanelsNotInThem) {
    std::vector<UnitSummary> found;
    QObject::connect(updater.get(), &UpdaterWindow::UnitFound,
                     [&](const UnitSummary& unit) { found.push_back(unit); });
    AttachDevice("unit", 0x0904);
    StartController();
    ASSERT_TRUE(ProcessUntil([&] { return updater->unit_ != nullptr; }));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].product, "test unit");
    EXPECT_EQ(found[0].version, 0x0104);
    EXPECT_TRUE(found[0].bootLoader);
    // The port names the device's place on this test's bus.
    EXPECT_NE(found[0].port.find(busDir.Path()), std::string::npos) << found[0].port;
    EXPECT_EQ(updater->Status().PanelText(1), "Detect Update HID");
    const std::string tip = updater->Status().toolTip().toStdString();
    // rfind at position 0 checks only that the tooltip starts with this text.
    EXPECT_EQ(tip.rfind("test unit, version 1.04, at ", 0), 0u) << tip;
    EXPECT_NE(tip.find(found[0].port), std::string::npos) << tip;

    devices.back()->Detach();
    ASSERT_TRUE(ProcessUntil([&] { return updater->unit_ == nullptr; }));
    EXPECT_EQ(updater->Status().toolTip(), QString()) << "a unit that is gone is still described";
}

TEST_F(Detection, TheReadHandleIsOpenWhenTheUnitIsCheckedOut) {
    // The Security action writes its first command in the same handler that
    // checks the unit out; its answer must find a read handle already open.
    AttachDevice("unit", 0x0821);
    StartController();
    bool openAtCheckOut = false;
    // Wraps the manager's enumerate handler so the read handle is checked right after the original
    // handler has made this device the held unit.
    auto enumerate = updater->deviceManager_->OnEnumerate;
    updater->deviceManager_->OnEnumerate = [&](HidDevice* device, int index) {
        const bool goOn = enumerate(device, index);
        if (updater->unit_ == device) {
            openAtCheckOut = device->IsFileExOpen(HidOpenMode::Read);
        }
        return goOn;
    };
    ASSERT_TRUE(ProcessUntil([&] { return updater->unit_ != nullptr; }));
    EXPECT_TRUE(openAtCheckOut);
}

TEST_F(Detection, AnotherProductOfTheVendorIsIgnored) {
    VirtualBusDevice& other = AttachDevice("other", 0x0999);
    StartController();
    ASSERT_TRUE(ProcessUntil([&] { return updater->deviceManager_->DeviceList().size() == 1; }));
    // Once the device is listed, a further 100 ms gives the window a chance to claim it wrongly
    // before the checks.
    QTest::qWait(100);
    EXPECT_EQ(updater->unit_, nullptr);
    EXPECT_EQ(updater->Status().PanelText(1), "No Device");
    EXPECT_FALSE(updater->startButton_->isEnabled());
    // Start is forced on so the check below shows that unplugging an ignored product leaves the
    // button as it is.
    updater->startButton_->setEnabled(true);
    other.Detach();
    ASSERT_TRUE(ProcessUntil([&] { return updater->deviceManager_->DeviceList().empty(); }));
    EXPECT_TRUE(updater->startButton_->isEnabled()) << "its unplugging changes nothing";
}

TEST_F(Detection, ReportsAreHandedToTheLinkAsFramesOrWhole) {
    VirtualBusDevice& unit = ConnectedRunModeUnit();
    std::vector<std::string> lines;
    updater->trafficLogAction_->trigger();
    trafficLogWindow->SetTrafficSink([&](const std::string& line) { lines.push_back(line); });

    struct Case {
        Bytes report;
        std::size_t handedOver;
    };
    // Only a report addressed 10 02 01 00 whose length fits is cut to its frame: 5 header bytes +
    // length 3 + 10 03 + XOR = 11 bytes. Every other report is handed over as all 64 bytes.
    const Case cases[] = {
        {Report({0x10, 0x02, 0x01, 0x00, 0x03, 0x10, 0xAA, 0xBB, 0x10, 0x03, 0x99}), 11},
        {Report({0x10, 0x02, 0x01, 0x01, 0x03, 0x10}), 64},  // not the unit's address: all of it
        {Report({0x10, 0x02, 0x01, 0x00, 0x7F, 0x52}), 64},  // claims more than a report holds
        {Report({0x10, 0x02, 0x01, 0x00, 0xF0, 0x52}),
         64},  // unsigned: capped, as the link reads it
    };
    for (const auto& c : cases) unit.SendInputReport(c.report.data(), c.report.size());
    ASSERT_TRUE(ProcessUntil([&] { return journal->received.size() == std::size(cases); }))
        << journal->received.size();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(journal->received[i],
                  Bytes(cases[i].report.begin(), cases[i].report.begin() + cases[i].handedOver));
    }
    ASSERT_EQ(lines.size(), std::size(cases));
    // A log line is the direction, the report ID, then the bytes handed to the link, in hex.
    EXPECT_EQ(lines[0], "R 00  10 02 01 00 03 10 AA BB 10 03 99 ");
    EXPECT_EQ(trafficLogWindow->hbHidData->count(), static_cast<int>(std::size(cases)));
}

TEST_F(Detection, InABootStepOneReportPassesPerGateOpening) {
    VirtualBusDevice& unit = ConnectedRunModeUnit();
    // With step_ at Connect, the reports count as boot replies, and only one may pass each time
    // the gate opens.
    updater->step_ = UpdateStep::Connect;
    const Bytes report = Report({0x81, 0x00, 0x00, 0x00, 0x02});
    unit.SendInputReport(report.data(), report.size());
    unit.SendInputReport(report.data(), report.size());
    ASSERT_TRUE(ProcessUntil([&] { return journal->received.size() == 1; }));
    // The extra 200 ms shows that the second report was held back, not just delayed.
    QTest::qWait(200);
    EXPECT_EQ(journal->received.size(), 1u);
    EXPECT_EQ(updater->replyGate_, 0);
}

// WriteReport puts report ID 0 in front of the frame and pads it to the 65-byte output length.
TEST_F(Detection, AFrameIsWrittenAsOneReportOfTheOutputLength) {
    ConnectedRunModeUnit();
    std::vector<std::string> lines;
    updater->trafficLogAction_->trigger();
    trafficLogWindow->SetTrafficSink([&](const std::string& line) { lines.push_back(line); });
    // This is the frame for code 0x10 with no payload; its XOR byte is 0x11.
    const std::uint8_t frame[] = {0x10, 0x02, 0x00, 0x01, 0x01, 0x10, 0x10, 0x03, 0x11};
    updater->WriteReport(frame, 9);
    ASSERT_TRUE(ProcessUntil([&] {
        std::lock_guard lock(writtenMutex);
        return !written.empty();
    }));
    std::lock_guard lock(writtenMutex);
    Bytes expected(65, 0);
    std::copy(std::begin(frame), std::end(frame), expected.begin() + 1);
    EXPECT_EQ(written[0], expected);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "W 00  10 02 00 01 01 10 10 03 11 ");
}

TEST_F(Detection, UnpluggingTheUnitEndsTheConnection) {
    VirtualBusDevice& unit = ConnectedRunModeUnit();
    // The unit is unplugged mid-transfer with Start and DSP update enabled; all of it must be
    // undone.
    updater->step_ = UpdateStep::ProgramData;
    updater->startButton_->setEnabled(true);
    updater->dspUpdateAction_->setEnabled(true);
    unit.Detach();
    ASSERT_TRUE(ProcessUntil([&] { return updater->unit_ == nullptr; }));
    EXPECT_EQ(updater->Status().PanelText(1), "No Device");
    EXPECT_FALSE(updater->startButton_->isEnabled());
    EXPECT_FALSE(updater->dspUpdateAction_->isEnabled());
    EXPECT_EQ(updater->link_, nullptr);
    EXPECT_TRUE(journal->closed);
    EXPECT_EQ(updater->step_, UpdateStep::Idle);
    // Writing with no unit held writes nothing.
    const std::uint8_t frame[] = {0x10, 0x02};
    updater->WriteReport(frame, 2);
}

}  // namespace
