// Why a unit that is there is not listed, and one updater per unit: a node
// the user may not open, a descriptor that cannot be parsed, a unit another
// process holds.
#include "VirtualBusFixture.h"

#include "hid/UnitLock.h"
#include "hid/VirtualBusBackend.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace hidtest {
namespace {

// The real virtual bus, with one port whose node refuses to open as a node
// without a udev rule does.
class DeniedPortBackend : public HidBackend {
  public:
    DeniedPortBackend(const std::string& busDir, std::string deniedPort)
        : bus_(busDir), deniedPort_(std::move(deniedPort)) {}
    std::optional<std::vector<std::unique_ptr<HidDeviceInfo>>> Scan() override {
        return bus_.Scan();
    }
    std::unique_ptr<HidChangeFeed> OpenChangeFeed() override { return bus_.OpenChangeFeed(); }
    int Open(const HidDeviceInfo& info, Access access) const override {
        if (info.PortPath == deniedPort_) {
            errno = EACCES;
            return -1;
        }
        return bus_.Open(info, access);
    }
    bool GetAttributes(int fd, const HidDeviceInfo& info,
                       HIDD_ATTRIBUTES& attributes) const override {
        return bus_.GetAttributes(fd, info, attributes);
    }
    std::unique_ptr<const ParsedReportDescriptor> GetPreparsedData(
        int fd, const HidDeviceInfo& info) const override {
        return bus_.GetPreparsedData(fd, info);
    }
    bool GetString(StringKind kind, int fd, const HidDeviceInfo& info, void* buffer,
                   std::uint32_t length) const override {
        return bus_.GetString(kind, fd, info, buffer, length);
    }
    bool GetFeature(int fd, void* report, std::uint32_t length) const override {
        return bus_.GetFeature(fd, report, length);
    }
    bool SetFeature(int fd, const void* report, std::uint32_t length) const override {
        return bus_.SetFeature(fd, report, length);
    }

  private:
    VirtualBusBackend bus_;
    std::string deniedPort_;
};

// A process of its own that holds the unit's lock until it is told to let
// go: another updater, as far as this one can tell.
class OtherUpdater {
  public:
    explicit OtherUpdater(const std::string& lockPath) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only the read end: the parent's close must be the last writer's.
            ::close(release_[1]);
            ::close(ready[0]);
            UnitLock lock = UnitLock::Take(lockPath);
            const char held = lock.Held() ? 'y' : 'n';
            [[maybe_unused]] auto w = ::write(ready[1], &held, 1);
            char any = 0;
            [[maybe_unused]] auto r = ::read(release_[0], &any, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        if (::read(ready[0], &held_, 1) != 1) held_ = 0;
        ::close(ready[0]);
    }
    ~OtherUpdater() { LetGo(); }
    bool Holds() const { return held_ == 'y'; }
    pid_t Pid() const { return pid_; }
    void LetGo() {
        if (pid_ <= 0) return;
        ::close(release_[1]);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

  private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
    char held_ = 0;
};

using UnitAccessTest = VirtualBusFixture;

TEST_F(UnitAccessTest, UnitsThatCannotBeUsedAreNamedWithTheReason) {
    Attach("denied", kRunProduct);
    // A descriptor that ends inside an item.
    Attach("garbled", kRunProduct, {0x06, 0x00});
    Attach("good", kBootProduct);
    StartController(std::make_shared<DeniedPortBackend>(busDir_.Path(), "denied"));

    ASSERT_EQ(controller_->DeviceList().size(), 1u);
    EXPECT_EQ(controller_->DeviceList()[0]->PnPInfo().PortPath, "good");
    // Nothing left out is opened again and again: no reader, no device.
    const auto& unavailable = controller_->UnavailableDevices();
    ASSERT_EQ(unavailable.size(), 2u);
    EXPECT_EQ(unavailable[0].portPath, "denied");
    EXPECT_EQ(unavailable[0].reason, HidUnavailableReason::NoPermission);
    EXPECT_EQ(unavailable[0].vendorId, kVendor);
    EXPECT_EQ(unavailable[0].productId, kRunProduct);
    EXPECT_NE(unavailable[0].Describe().find(busDir_.Path() + "/denied.sock"), std::string::npos);
    EXPECT_NE(unavailable[0].Describe().find("udev rule"), std::string::npos);
    EXPECT_EQ(unavailable[1].portPath, "garbled");
    EXPECT_EQ(unavailable[1].reason, HidUnavailableReason::BadDescriptor);

    // Gone from the bus, gone from the list of problems.
    Detach("denied");
    EXPECT_EQ(controller_->UnavailableDevices().size(), 1u);
}

TEST_F(UnitAccessTest, AUnitHeldByAnotherUpdaterIsNeitherListedNorWritten) {
    TestDevice& unit = Attach("unit", kRunProduct);
    OtherUpdater other(busDir_.Path() + "/unit.dev");
    ASSERT_TRUE(other.Holds());
    StartController();

    EXPECT_TRUE(controller_->DeviceList().empty());
    ASSERT_EQ(controller_->UnavailableDevices().size(), 1u);
    const HidUnavailableDevice& entry = controller_->UnavailableDevices()[0];
    EXPECT_EQ(entry.reason, HidUnavailableReason::InUse);
    EXPECT_EQ(entry.lockHolder, other.Pid());
    EXPECT_NE(entry.Describe().find("in use by another updater (pid " +
                                    std::to_string(other.Pid()) + ")"),
              std::string::npos);
    EXPECT_EQ(unit.ReceivedCount(), 0u);

    // Letting go sends no device notice: the unit comes back by itself.
    other.LetGo();
    ASSERT_TRUE(PumpUntil([&] { return controller_->DeviceList().size() == 1; }, 3000));
    EXPECT_TRUE(controller_->UnavailableDevices().empty());
}

TEST_F(UnitAccessTest, CheckingOutTakesTheLockAndCheckingInGivesItBack) {
    Attach("unit", kRunProduct);
    StartController();
    HidDevice* held = nullptr;
    ASSERT_TRUE(controller_->CheckOutByIndex(held, 0));
    // This process holds it: to another one the unit is in use.
    OtherUpdater other(busDir_.Path() + "/unit.dev");
    EXPECT_FALSE(other.Holds());
    other.LetGo();
    // Its own later scans keep it listed.
    controller_->EventPipe(0);
    EXPECT_EQ(controller_->DeviceList().size(), 1u);
    EXPECT_TRUE(controller_->UnavailableDevices().empty());

    controller_->CheckIn(held);
    OtherUpdater after(busDir_.Path() + "/unit.dev");
    EXPECT_TRUE(after.Holds());
}

TEST(FlockHolderTest, FindsTheHolderOfThisFileOnly) {
    const char* locks =
        "1: POSIX  ADVISORY  WRITE 700 00:1a:42 0 EOF\n"
        "2: FLOCK  ADVISORY  WRITE 800 00:05:99 0 EOF\n"
        "3: -> FLOCK  ADVISORY  WRITE 801 00:05:42 0 EOF\n"
        "4: FLOCK  ADVISORY  WRITE 900 fd:01:42 0 EOF\n"
        "5: FLOCK  ADVISORY  WRITE 555 00:05:42 0 EOF\n"
        "6: FLOCK  ADVISORY  WRITE 901 00:05:42 0 EOF\n";
    struct Case {
        unsigned major, minor;
        unsigned long inode;
        pid_t self;
        std::optional<pid_t> holder;
    };
    for (const Case& c : {
             Case{0x00, 0x05, 42, 1, 555},    // a waiter (->) and a POSIX lock hold nothing
             Case{0x00, 0x05, 42, 555, 901},  // this process's own lock is no other updater
             Case{0xfd, 0x01, 42, 1, 900},    // the same inode on another file system
             Case{0x00, 0x05, 43, 1, std::nullopt},
         }) {
        SCOPED_TRACE(testing::Message() << c.major << ":" << c.minor << ":" << c.inode);
        EXPECT_EQ(FindFlockHolder(locks, c.major, c.minor, c.inode, c.self), c.holder);
    }
}

}  // namespace
}  // namespace hidtest
