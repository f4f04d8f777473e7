// Input reports through a device's reader: layout, order, the window's
// thread, stopping, and writes from another thread while it reads.
#include "VirtualBusFixture.h"

#include <QElapsedTimer>

#include <atomic>
#include <cerrno>
#include <functional>
#include <numeric>
#include <thread>
#include <vector>

namespace hidtest {
namespace {

struct Delivery {
    std::uint8_t reportId;
    std::vector<std::uint8_t> data;
};

class ReaderTest : public VirtualBusFixture {
  protected:
    // Attaches one device, records every delivery, and checks it out.
    HidDevice* HoldDevice(const std::vector<std::uint8_t>& descriptor = kUnitDescriptor) {
        StartController();
        controller_->OnDeviceData = [this](HidDevice* device, std::uint8_t reportId,
                                           const void* data, std::uint16_t size) {
            EXPECT_TRUE(handOff_->OnWindowThread());
            EXPECT_FALSE(inHandler_) << "deliveries overlap";
            inHandler_ = true;
            EXPECT_EQ(device, held_);
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            deliveries_.push_back({reportId, std::vector<std::uint8_t>(bytes, bytes + size)});
            delivered_ = static_cast<int>(deliveries_.size());
            inHandler_ = false;
        };
        Attach("unit", kRunProduct, descriptor);
        EXPECT_TRUE(controller_->CheckOutByIndex(held_, 0));
        EXPECT_TRUE(held_->HasReader());
        return held_;
    }

    void Send(const std::vector<std::uint8_t>& report) {
        devices_.at("unit").bus->SendInputReport(report.data(), report.size());
    }

    // Returns once the reader's connection is served: the device sends
    // reports only to connections it has accepted, and replays none, so the
    // test sends a marker until the handler counts one, then lets the
    // markers still in flight arrive.
    void WaitUntilReading(const std::function<int()>& count) {
        // No longer than the device's reports, which would read as an error.
        const std::vector<std::uint8_t> marker(held_->GetCaps().InputReportByteLength - 1u, 0xEE);
        const int before = count();
        for (int attempt = 0; attempt < 100 && count() == before; ++attempt) {
            Send(marker);
            PumpUntil([&] { return count() != before; }, 50);
        }
        ASSERT_NE(count(), before) << "the reader never received a report";
        PumpFor(60);
    }
    // The same with the recording handler; the markers are forgotten.
    void WaitUntilReading() {
        WaitUntilReading([this] { return delivered_.load(); });
        deliveries_.clear();
        delivered_ = 0;
    }

    HidDevice* held_ = nullptr;
    std::vector<Delivery> deliveries_;
    std::atomic<int> delivered_{0};
    bool inHandler_ = false;
};

TEST_F(ReaderTest, UnnumberedReportGetsIdZeroInFront) {
    HoldDevice();
    std::vector<std::uint8_t> report(64);
    std::iota(report.begin(), report.end(), std::uint8_t{0x40});
    WaitUntilReading();
    Send(report);
    ASSERT_TRUE(PumpUntil([&] { return delivered_ == 1; }));
    EXPECT_EQ(deliveries_[0].reportId, 0);
    EXPECT_EQ(deliveries_[0].data.size(), 64u);
    EXPECT_EQ(deliveries_[0].data, report);
}

TEST_F(ReaderTest, NumberedReportKeepsItsId) {
    HoldDevice(kNumberedDescriptor);
    EXPECT_EQ(held_->GetCaps().InputReportByteLength, 9);
    WaitUntilReading();
    Send({0x02, 1, 2, 3, 4, 5, 6, 7, 8});
    Send({0x01, 9, 8, 7, 6});
    ASSERT_TRUE(PumpUntil([&] { return delivered_ == 2; }));
    EXPECT_EQ(deliveries_[0].reportId, 2);
    EXPECT_EQ(deliveries_[0].data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Report 1 is shorter than the longest input report: padded to it.
    EXPECT_EQ(deliveries_[1].reportId, 1);
    EXPECT_EQ(deliveries_[1].data, (std::vector<std::uint8_t>{9, 8, 7, 6, 0, 0, 0, 0}));
}

TEST_F(ReaderTest, ShortReportsArePaddedAndLongOnesAreErrors) {
    HoldDevice();
    std::vector<std::uint32_t> errors;
    controller_->SetOnDeviceDataError(
        [&](HidDevice*, std::uint32_t error) { errors.push_back(error); });
    WaitUntilReading();
    // A whole report, then a short one: the short one must not carry the
    // whole one's bytes behind it.
    Send(std::vector<std::uint8_t>(64, 0xAB));
    Send({0x01, 0x02, 0x03});
    // One byte more than the device declares: an error, and the reader
    // goes on with the next report.
    Send(std::vector<std::uint8_t>(65, 0xCD));
    Send({0x7F});
    ASSERT_TRUE(PumpUntil([&] { return delivered_ == 3; }));
    PumpFor(50);
    ASSERT_EQ(deliveries_.size(), 3u);
    std::vector<std::uint8_t> shortOne(64, 0);
    shortOne[0] = 0x01;
    shortOne[1] = 0x02;
    shortOne[2] = 0x03;
    EXPECT_EQ(deliveries_[1].data, shortOne);
    std::vector<std::uint8_t> last(64, 0);
    last[0] = 0x7F;
    EXPECT_EQ(deliveries_[2].data, last);
    EXPECT_EQ(errors, (std::vector<std::uint32_t>{EMSGSIZE}));
}

TEST_F(ReaderTest, ReportsArriveOneAtATimeInOrder) {
    HoldDevice();
    WaitUntilReading();
    constexpr int kReports = 300;
    std::thread sender([&] {
        for (int i = 0; i < kReports; ++i) {
            // A few in flight at a time: a connection queues only a handful
            // before the device drops reports, as a hidraw node does.
            while (i - delivered_.load() >= 4) std::this_thread::yield();
            std::vector<std::uint8_t> report(64, 0);
            report[0] = static_cast<std::uint8_t>(i >> 8);
            report[1] = static_cast<std::uint8_t>(i);
            Send(report);
        }
    });
    const bool all = PumpUntil([&] { return delivered_ == kReports; }, 30000);
    if (!all) delivered_ = kReports;  // release the sender
    sender.join();
    ASSERT_TRUE(all) << deliveries_.size();
    for (int i = 0; i < kReports; ++i) {
        EXPECT_EQ(deliveries_[static_cast<std::size_t>(i)].data[0] * 256 +
                      deliveries_[static_cast<std::size_t>(i)].data[1],
                  i);
    }
}

TEST_F(ReaderTest, WorkerWritesWhileTheReaderReads) {
    StartController();
    // The device answers every output report with an input report.
    std::atomic<int> echoed{0};
    controller_->OnDeviceData = [&](HidDevice*, std::uint8_t, const void*, std::uint16_t size) {
        EXPECT_EQ(size, 64);
        ++echoed;
    };
    TestDevice& unit = Attach("unit", kRunProduct);
    *unit.echo = true;

    held_ = nullptr;
    ASSERT_TRUE(controller_->CheckOutByIndex(held_, 0));
    HidDevice* held = held_;
    WaitUntilReading([&] { return echoed.load(); });
    echoed = 0;
    constexpr int kWrites = 50;
    std::atomic<bool> writerDone{false};
    std::thread worker([&] {
        for (int i = 0; i < kWrites; ++i) {
            // What the link's worker does for each frame.
            const HIDP_CAPS caps = held->GetCaps();
            std::vector<std::uint8_t> report(caps.OutputReportByteLength, 0);
            report[1] = static_cast<std::uint8_t>(i);
            std::uint32_t written = 0;
            EXPECT_TRUE(
                held->WriteFile(report.data(), static_cast<std::uint32_t>(report.size()), written));
            EXPECT_EQ(written, 65u);
            while (echoed.load() < i - 3 && !writerDone) std::this_thread::yield();
        }
        writerDone = true;
    });
    const bool done = PumpUntil([&] { return writerDone.load(); }, 30000);
    writerDone = true;
    worker.join();
    ASSERT_TRUE(done);
    EXPECT_TRUE(PumpUntil([&] { return unit.ReceivedCount() == kWrites; }));
    std::lock_guard lock(*unit.receivedMutex);
    for (std::size_t i = 0; i < unit.received->size(); ++i) {
        EXPECT_EQ((*unit.received)[i].size(), 65u);
        EXPECT_EQ((*unit.received)[i][0], 0);  // report ID first
        EXPECT_EQ((*unit.received)[i][1], i);
    }
}

TEST_F(ReaderTest, StopEndsAWaitingReadAtOnce) {
    HoldDevice();
    held_->SetThreadSleepTime(10000);
    WaitUntilReading();  // the reader is in its wait now
    QElapsedTimer timer;
    timer.start();
    controller_->CheckIn(held_);
    // At most one wait slice; the wake-up makes it far less.
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(held_, nullptr);
    EXPECT_FALSE(controller_->DeviceList()[0]->HasReader());
}

TEST_F(ReaderTest, HandlerMayCheckItsDeviceInDuringADelivery) {
    HoldDevice();
    WaitUntilReading();
    int checkIns = 0;
    controller_->SetOnDeviceData([&](HidDevice* device, std::uint8_t, const void*, std::uint16_t) {
        ++checkIns;
        controller_->CheckIn(device);  // stops the reader from inside its own delivery
        held_ = nullptr;
    });
    Send(std::vector<std::uint8_t>(64, 1));
    Send(std::vector<std::uint8_t>(64, 2));
    ASSERT_TRUE(PumpUntil([&] { return checkIns == 1; }));
    PumpFor(200);
    EXPECT_EQ(checkIns, 1);  // the report queued behind it is not delivered
    EXPECT_FALSE(controller_->DeviceList()[0]->CheckedOut());
    EXPECT_FALSE(controller_->DeviceList()[0]->HasReader());

    // The device can be held again and reads again.
    int again = 0;
    controller_->SetOnDeviceData(
        [&](HidDevice*, std::uint8_t, const void*, std::uint16_t) { ++again; });
    ASSERT_TRUE(controller_->CheckOutByIndex(held_, 0));
    WaitUntilReading([&] { return again; });
    const int before = again;
    Send(std::vector<std::uint8_t>(64, 3));
    EXPECT_TRUE(PumpUntil([&] { return again == before + 1; }));
}

TEST_F(ReaderTest, UnplugWhileReadingEndsInCheckIn) {
    HoldDevice();
    held_->SetThreadSleepTime(10);
    std::atomic<int> errors{0};
    controller_->SetOnDeviceDataError([&](HidDevice*, std::uint32_t error) {
        EXPECT_NE(error, 0u);  // ENOENT before the scan saw the unplug, ENODEV after
        ++errors;
    });
    bool unplugged = false;
    controller_->SetOnDeviceUnplug([&](HidDevice*) { unplugged = true; });
    Detach("unit");
    ASSERT_TRUE(unplugged);
    // Held but gone: the reader retries one read start per wait slice.
    PumpFor(300);
    EXPECT_GT(errors.load(), 0);
    EXPECT_LT(errors.load(), 100);
    controller_->CheckIn(held_);
    EXPECT_TRUE(controller_->DeviceList().empty());
}

TEST_F(ReaderTest, NewDataHandlerReachesTheRunningReader) {
    HoldDevice();
    WaitUntilReading();
    int second = 0;
    controller_->SetOnDeviceData(
        [&](HidDevice*, std::uint8_t, const void*, std::uint16_t) { ++second; });
    EXPECT_TRUE(held_->HasReader());
    Send(std::vector<std::uint8_t>(64, 7));
    ASSERT_TRUE(PumpUntil([&] { return second == 1; }));
    EXPECT_EQ(delivered_, 0);

    controller_->SetOnDeviceData(nullptr);  // no handler: the reader stops
    EXPECT_FALSE(held_->HasReader());
    controller_->CheckIn(held_);
}

}  // namespace
}  // namespace hidtest
