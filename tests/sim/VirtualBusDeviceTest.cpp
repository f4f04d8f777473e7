/*
 * Tests VirtualBusDevice. On Attach it creates the bus directory and publishes a Unix socket plus
 * a key=value description file. Datagrams that hosts write are passed to an output handler on the
 * device's service thread, and input reports go to every connected host. Each test gets a fresh
 * temporary directory. HostConnection plays the host, and WaitFor polls until a condition holds,
 * since accepting connections and delivering datagrams happen on the device's thread. The tests
 * cover the files left after attach and detach, instance numbers, datagram contents, fan-out to
 * several hosts, detaching from inside the handler, stale and clashing names, rejected inputs and
 * concurrent senders.
 */
#include "sim/BusTestSupport.h"
#include "sim/bus/VirtualBusDevice.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using simtest::HostConnection;
using simtest::WaitFor;

namespace {

// Every identity field is set so the description test can check each key. The descriptor bytes 06
// 00 FF ... are expected back as the lowercase hex text "0600ff...".
VirtualDeviceIdentity UnitLikeIdentity() {
    VirtualDeviceIdentity id;
    id.vendor = 0x0168;
    id.product = 0x0821;
    id.version = 0x0104;
    id.manufacturer = "Virtual Audio Works";
    id.productName = "KESTRA virtual unit";
    id.serial = "VU-0001";
    id.reportDescriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0xC0};
    return id;
}

// Collects what the device's service thread hands over.
class Received {
  public:
    // The handler runs on the service thread while the test thread calls Take and Count, so every
    // access goes through the mutex.
    VirtualBusDevice::OutputHandler Handler() {
        return [this](const std::uint8_t* data, std::size_t size) {
            std::lock_guard lock(mutex_);
            datagrams_.emplace_back(data, data + size);
        };
    }
    // Take returns a copy, so calling it twice in a row sees the same list.
    std::vector<std::vector<std::uint8_t>> Take() {
        std::lock_guard lock(mutex_);
        return datagrams_;
    }
    std::size_t Count() {
        std::lock_guard lock(mutex_);
        return datagrams_.size();
    }

  private:
    std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> datagrams_;
};

class VirtualBusDeviceTest : public ::testing::Test {
  protected:
    // The bus directory is not made here; Attach has to create it.
    std::string Bus() const { return dir_.Path() + "/bus"; }
    TempDir dir_;
};

TEST_F(VirtualBusDeviceTest, AttachPublishesSocketAndCompleteDescription) {
    VirtualBusDevice device(Bus(), "unit");
    std::string error;
    ASSERT_TRUE(device.Attach(UnitLikeIdentity(), nullptr, &error)) << error;

    struct stat st {};
    ASSERT_EQ(::stat(Bus().c_str(), &st), 0);
    // Attach creates the bus directory readable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // lstat does not follow links, so only a real socket file passes.
    ASSERT_EQ(::lstat((Bus() + "/unit.sock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));

    // Comparing the whole map makes an extra or a missing key fail as well.
    const auto fields = simtest::ReadDeviceFile(Bus() + "/unit.dev");
    const std::map<std::string, std::string> expected = {
        {"instance", std::to_string(device.Instance())},
        {"vendor", "0x0168"},
        {"product", "0x0821"},
        {"version", "0x0104"},
        {"manufacturer", "Virtual Audio Works"},
        {"product_name", "KESTRA virtual unit"},
        {"serial", "VU-0001"},
        {"report_descriptor", "0600ff0901a101c0"},
    };
    EXPECT_EQ(fields, expected);
    // No temporary file is left beside the two.
    EXPECT_EQ(simtest::ListDir(Bus()), (std::vector<std::string>{"unit.dev", "unit.sock"}));

    // Detach removes both files.
    device.Detach();
    EXPECT_FALSE(device.Attached());
    EXPECT_TRUE(simtest::ListDir(Bus()).empty());
}

TEST_F(VirtualBusDeviceTest, EveryAttachGetsANewInstance) {
    VirtualBusDevice device(Bus(), "unit");
    VirtualBusDevice other(Bus(), "other");
    // Both devices are attached three times, six attaches in all. After sorting, adjacent_find
    // finding no equal neighbours proves all six instances differ.
    std::vector<std::uint64_t> seen;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(device.Attach(UnitLikeIdentity(), nullptr, nullptr));
        ASSERT_TRUE(other.Attach(UnitLikeIdentity(), nullptr, nullptr));
        // The file is rewritten on each re-attach with the current instance.
        EXPECT_EQ(simtest::ReadDeviceFile(Bus() + "/unit.dev")["instance"],
                  std::to_string(device.Instance()));
        seen.push_back(device.Instance());
        seen.push_back(other.Instance());
        device.Detach();
        other.Detach();
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

TEST_F(VirtualBusDeviceTest, DatagramsTravelUnchangedBothWays) {
    Received received;
    VirtualBusDevice device(Bus(), "unit");
    ASSERT_TRUE(device.Attach(UnitLikeIdentity(), received.Handler(), nullptr));

    HostConnection host;
    ASSERT_TRUE(host.Connect(device.SocketPath()));
    // Connect can return before the device has counted the connection, so the test waits for the
    // count before writing.
    ASSERT_TRUE(WaitFor([&] { return device.ConnectionCount() == 1; }));

    // The host writes the report ID first, as to a hidraw node.
    std::vector<std::uint8_t> output(65, 0);
    output[1] = 0x10;
    output[2] = 0x02;
    output[64] = 0xEE;
    // The datagram arrives with its leading zero ID and all 65 bytes. The 0xEE in the last byte
    // would show any cut to 64 bytes.
    ASSERT_TRUE(host.Write(output));
    // A 2-byte datagram shows that nothing pads datagrams to a fixed size.
    ASSERT_TRUE(host.Write({0x00, 0x42}));
    ASSERT_TRUE(WaitFor([&] { return received.Count() == 2; }));
    EXPECT_EQ(received.Take()[0], output);
    EXPECT_EQ(received.Take()[1], (std::vector<std::uint8_t>{0x00, 0x42}));

    std::vector<std::uint8_t> input(64);
    // The values 0, 3, 6 ... 189 are all distinct, so any shift or reordering in delivery would
    // show.
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 3);
    device.SendInputReport(input.data(), input.size());
    const auto got = host.Read(5s);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, input);
}

TEST_F(VirtualBusDeviceTest, InputGoesToEveryConnectionAndIsNotReplayed) {
    Received received;
    VirtualBusDevice device(Bus(), "unit");
    ASSERT_TRUE(device.Attach(UnitLikeIdentity(), received.Handler(), nullptr));

    HostConnection first;
    ASSERT_TRUE(first.Connect(device.SocketPath()));
    ASSERT_TRUE(WaitFor([&] { return device.ConnectionCount() == 1; }));
    // This report is sent while only the first host is connected.
    const std::uint8_t early[] = {0xAA};
    device.SendInputReport(early, sizeof early);

    HostConnection second;
    ASSERT_TRUE(second.Connect(device.SocketPath()));
    ASSERT_TRUE(WaitFor([&] { return device.ConnectionCount() == 2; }));
    const std::uint8_t late[] = {0xBB};
    device.SendInputReport(late, sizeof late);

    // The first host gets both reports, in the order they were sent.
    EXPECT_EQ(first.Read(5s), (std::vector<std::uint8_t>{0xAA}));
    EXPECT_EQ(first.Read(5s), (std::vector<std::uint8_t>{0xBB}));
    EXPECT_EQ(second.Read(5s), (std::vector<std::uint8_t>{0xBB}));
    // A short read that returns nothing shows the earlier report was not replayed to the host that
    // joined later.
    EXPECT_FALSE(second.Read(50ms).has_value());

    // Output reports are taken from any connection.
    ASSERT_TRUE(second.Write({0x00, 0x02}));
    ASSERT_TRUE(first.Write({0x00, 0x01}));
    // Each write is handed over once, whichever connection it came through.
    ASSERT_TRUE(WaitFor([&] { return received.Count() == 2; }));

    // A host that closes its end is dropped; the others stay.
    first.Close();
    // The count falls back to 1 after the close, and the remaining host still gets input.
    ASSERT_TRUE(WaitFor([&] { return device.ConnectionCount() == 1; }));
    device.SendInputReport(late, sizeof late);
    EXPECT_EQ(second.Read(5s), (std::vector<std::uint8_t>{0xBB}));
}

// The host's write is complete once send() returns, as on a hidraw node, so
// the device must act on it even when the host closes right after, with input
// reports it never read still queued (which makes the kernel report the
// connection as reset before the datagrams it holds).
TEST_F(VirtualBusDeviceTest, OutputWrittenBeforeTheHostClosedIsStillHandled) {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::vector<std::vector<std::uint8_t>> handled;
    VirtualBusDevice device(Bus(), "unit");
    // The handler records the datagram, wakes the test, then blocks until released. This keeps the
    // service thread busy while the second datagram and the unread input wait on the socket.
    auto handler = [&](const std::uint8_t* data, std::size_t size) {
        std::unique_lock lock(mutex);
        handled.emplace_back(data, data + size);
        changed.notify_all();
        // Holds the service thread until the host has closed.
        changed.wait(lock, [&] { return released; });
    };
    ASSERT_TRUE(device.Attach(UnitLikeIdentity(), handler, nullptr));
    {
        HostConnection host;
        ASSERT_TRUE(host.Connect(device.SocketPath()));
        ASSERT_TRUE(WaitFor([&] { return device.ConnectionCount() == 1; }));
        ASSERT_TRUE(host.Write({0x00, 0x01}));
        {
            std::unique_lock lock(mutex);
            // Waiting for the first datagram makes sure the service thread is parked in the
            // handler before the second write.
            ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return handled.size() == 1; }));
        }
        ASSERT_TRUE(host.Write({0x00, 0x02}));
        const std::uint8_t unread[] = {0x7F};
        // The host never reads this input, and host is destroyed at the end of this block while
        // the handler is still holding the service thread.
        device.SendInputReport(unread, sizeof unread);
    }
    {
        std::lock_guard lock(mutex);
        // The service thread is released only after the host's side is gone.
        released = true;
        changed.notify_all();
    }
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        return handled.size() == 2;
    })) << "the second output report was dropped";
    EXPECT_EQ(handled[1], (std::vector<std::uint8_t>{0x00, 0x02}));
    // After it is handled, the closed connection is dropped as well.
    EXPECT_TRUE(WaitFor([&] { return device.ConnectionCount() == 0; }));
}

TEST_F(VirtualBusDeviceTest, DetachEndsTheHostsConnectionsLikeAVanishedNode) {
    VirtualBusDevice device(Bus(), "unit");
    ASSERT_TRUE(device.Attach(UnitLikeIdentity(), nullptr, nullptr));
    HostConnection host;
    ASSERT_TRUE(host.Connect(device.SocketPath()));
    ASSERT_TRUE(WaitFor([&] { return device.ConnectionCount() == 1; }));

    device.Detach();
    EXPECT_FALSE(simtest::PathExists(Bus() + "/unit.dev"));
    EXPECT_FALSE(simtest::PathExists(Bus() + "/unit.sock"));
    bool closed = false;
    // Read gives back a value even when the other end closes, with closed set to show it.
    const auto got = host.Read(5s, &closed);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(closed);
    // The host can no longer write once the device has detached.
    EXPECT_FALSE(host.Write({0x00, 0x01}));

    // A detached device sends nothing and takes no new connections.
    const std::uint8_t report[] = {0x01};
    device.SendInputReport(report, sizeof report);
    HostConnection late;
    // Connect fails because the socket file has been removed.
    EXPECT_FALSE(late.Connect(device.SocketPath()));
}

TEST_F(VirtualBusDeviceTest, DetachFromInsideTheHandlerAndAttachAgain) {
    std::atomic<int> calls{0};
    VirtualBusDevice device(Bus(), "unit");
    // Detach is called on the service thread itself, from inside the handler. This must end the
    // device without blocking and still allow a later Attach.
    auto handler = [&](const std::uint8_t*, std::size_t) {
        ++calls;
        device.Detach();
    };
    ASSERT_TRUE(device.Attach(UnitLikeIdentity(), handler, nullptr));
    const std::uint64_t firstInstance = device.Instance();
    HostConnection host;
    ASSERT_TRUE(host.Connect(device.SocketPath()));
    ASSERT_TRUE(host.Write({0x00, 0x08}));
    ASSERT_TRUE(WaitFor([&] { return !device.Attached(); }));
    EXPECT_TRUE(simtest::ListDir(Bus()).empty());
    bool closed = false;
    host.Read(5s, &closed);
    EXPECT_TRUE(closed);

    ASSERT_TRUE(device.Attach(UnitLikeIdentity(), handler, nullptr));
    // The re-attach gets a new instance.
    EXPECT_NE(device.Instance(), firstInstance);
    HostConnection again;
    ASSERT_TRUE(again.Connect(device.SocketPath()));
    ASSERT_TRUE(again.Write({0x00, 0x08}));
    // calls reaches 2 only if the handler given to the second Attach ran.
    ASSERT_TRUE(WaitFor([&] { return calls == 2 && !device.Attached(); }));
}

TEST_F(VirtualBusDeviceTest, StaleFilesAreClearedButALiveNameIsRefused) {
    {
        // Files of a device that died without detaching: a socket nobody
        // listens on and its description.
        VirtualBusDevice dead(Bus(), "unit");
        // Moving both files aside before Detach stops Detach from removing them. Moving them back
        // leaves a socket with no listener beside its description, as a device that died would.
        ASSERT_TRUE(dead.Attach(UnitLikeIdentity(), nullptr, nullptr));
        const std::string sock = dead.SocketPath();
        const std::string dev = dead.DevicePath();
        ::rename(sock.c_str(), (sock + ".keep").c_str());
        ::rename(dev.c_str(), (dev + ".keep").c_str());
        dead.Detach();
        ::rename((sock + ".keep").c_str(), sock.c_str());
        ::rename((dev + ".keep").c_str(), dev.c_str());
    }
    ASSERT_TRUE(simtest::PathExists(Bus() + "/unit.sock"));

    VirtualBusDevice device(Bus(), "unit");
    std::string error;
    // Attach clears the stale pair and succeeds.
    ASSERT_TRUE(device.Attach(UnitLikeIdentity(), nullptr, &error)) << error;

    VirtualBusDevice twin(Bus(), "unit");
    // A second device may not take a name that is in live use. The refusal must leave the live
    // device and its description file in place.
    EXPECT_FALSE(twin.Attach(UnitLikeIdentity(), nullptr, &error));
    EXPECT_NE(error.find("already attached"), std::string::npos) << error;
    EXPECT_TRUE(device.Attached());
    EXPECT_TRUE(simtest::PathExists(Bus() + "/unit.dev"));
    // Attaching a device that is already attached is refused as well.
    EXPECT_FALSE(device.Attach(UnitLikeIdentity(), nullptr, &error));
}

TEST_F(VirtualBusDeviceTest, UnusableNamesAndTextsAreRefusedClearly) {
    struct Case {
        const char* what;
        std::string bus;
        std::string name;
        std::string serial;
        const char* expect;
    };
    // A 120-character name makes the socket path too long on its own, however long the temporary
    // path is. "bus parent missing" shows Attach creates only the last directory of the bus path.
    // The file that "bus is a file" needs is written just below.
    const Case cases[] = {
        {"empty name", Bus(), "", "s", "not usable"},
        {"slash in name", Bus(), "a/b", "s", "not usable"},
        {"hidden name", Bus(), ".unit", "s", "not usable"},
        {"socket path too long", Bus(), std::string(120, 'x'), "s", "too long"},
        {"line break in a text", Bus(), "unit", "a\nb", "line break"},
        {"bus is a file", dir_.Path() + "/file", "unit", "s", "not a directory"},
        {"bus parent missing", dir_.Path() + "/no/such", "unit", "s", "cannot create"},
    };
    { std::ofstream(dir_.Path() + "/file") << "x"; }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualBusDevice device(c.bus, c.name);
        VirtualDeviceIdentity id = UnitLikeIdentity();
        // Only the serial changes per case, so the line-break case exercises a text field.
        id.serial = c.serial;
        std::string error;
        EXPECT_FALSE(device.Attach(id, nullptr, &error));
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
        // A failed Attach leaves the device detached.
        EXPECT_FALSE(device.Attached());
    }
}

// Reports from several threads while hosts come and go: the connection list
// is shared by senders and the service thread.
TEST_F(VirtualBusDeviceTest, SendersAndHostsComingAndGoing) {
    Received received;
    VirtualBusDevice device(Bus(), "unit");
    ASSERT_TRUE(device.Attach(UnitLikeIdentity(), received.Handler(), nullptr));
    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    // Three threads each send their own one-byte report every 100 µs.
    for (int t = 0; t < 3; ++t) {
        senders.emplace_back([&, t] {
            const std::uint8_t report[] = {static_cast<std::uint8_t>(t)};
            while (!stop) {
                device.SendInputReport(report, sizeof report);
                std::this_thread::sleep_for(100us);
            }
        });
    }
    // Twenty hosts connect in turn, each writes one report, and each is destroyed at the end of
    // its loop pass while the senders keep running.
    for (int i = 0; i < 20; ++i) {
        HostConnection host;
        // No ASSERT while the senders run: they must be joined first.
        if (!host.Connect(device.SocketPath()) ||
            !host.Write({0x00, static_cast<std::uint8_t>(i)})) {
            ADD_FAILURE() << "host " << i << " could not connect and write";
            break;
        }
        // With the senders running, a connected host should soon read one of their reports.
        EXPECT_TRUE(host.Read(5s).has_value());
    }
    // Each host's single write must arrive, 20 in all.
    const bool allReceived = WaitFor([&] { return received.Count() == 20; });
    // Detach comes before the senders stop, so SendInputReport also runs against a detaching and
    // detached device.
    device.Detach();
    stop = true;
    for (auto& s : senders) s.join();
    EXPECT_TRUE(allReceived) << received.Count() << " of 20 output reports arrived";
}

}  // namespace
