#include "hid/HidReportReader.h"

#include "hid/HidDevice.h"
#include "hid/HidErrors.h"
#include "hid/HidFile.h"
#include "threading/WindowThreadHandOff.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

// What the reader thread and the window's thread share. The thread function
// and every queued delivery hold it by shared_ptr, so it outlives both the
// reader object and the device when a handler destroys its own device.
struct HidReportReader::Shared {
    Shared(HidDevice& owner, WindowThreadHandOff& queue, std::size_t capacity)
        : device(&owner), handOff(&queue), reportBuffer(capacity) {
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    ~Shared() {
        if (wakeFd >= 0) ::close(wakeFd);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    // The reader thread uses the device only while terminated is clear; the
    // device is destroyed only after terminated is set and the thread has
    // either ended or is blocked in a delivery, after which it touches no
    // more of the device.
    HidDevice* const device;
    WindowThreadHandOff* const handOff;
    int wakeFd = -1;  // written by Stop to end a wait at once

    // Set under mutex by Stop; read under mutex before each delivery is
    // queued, so no delivery is queued after Stop has abandoned the queue.
    std::atomic<bool> terminated{false};
    std::mutex mutex;
    std::condition_variable delivered;
    bool deliveryPending = false;  // guarded by mutex

    // Window's thread only: a delivery of this reader is running now.
    bool delivering = false;

    // Written by the reader thread before it queues a delivery, read by the
    // delivery while the reader waits for it (the queue's mutex orders both).
    std::uint32_t readError = 0;
    std::size_t bytesRead = 0;
    std::vector<std::uint8_t> reportBuffer;

    enum class Kind { Data, DataError, ConnectionLost };
    bool Deliver(const std::shared_ptr<Shared>& self, Kind kind);
    void RunDelivery(Kind kind);
    // Sleeps one slice or until Stop wakes it.
    void Pause(int milliseconds) const;

    static void Execute(const std::shared_ptr<Shared>& shared);
};

HidReportReader::HidReportReader() {
    throw HidManagerError("Direct creation of a HidReportReader object is not allowed");
}

HidReportReader::HidReportReader(const DeviceKey&, HidDevice& device, WindowThreadHandOff& handOff,
                                 std::size_t capacity)
    : shared_(std::make_shared<Shared>(device, handOff, capacity)) {
    thread_ = std::thread([shared = shared_] { Shared::Execute(shared); });
}

HidReportReader::~HidReportReader() {
    if (thread_.joinable()) Stop();
}

bool HidReportReader::Terminated() const { return shared_->terminated.load(); }

// The hand-over between the window's thread (Stop) and the reader:
// - Stop sets terminated under the mutex, then abandons the reader's queued
//   deliveries and wakes its wait. The reader checks terminated under the
//   same mutex before it queues a delivery, so after Stop nothing of this
//   reader is queued or will be.
// - A reader waiting for its delivery waits on `delivered` for the delivery
//   to finish or for terminated; so an abandoned delivery never leaves it
//   waiting, and Stop never waits for a reader that waits for the window.
// - Called from inside this reader's delivery (the handler checks its device
//   in or destroys it), Stop cannot wait: the reader is blocked in this very
//   delivery. The thread is detached; it ends when the delivery returns and
//   finds terminated set, touching only Shared.
void HidReportReader::Stop() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->terminated = true;
    }
    shared_->delivered.notify_all();
    shared_->handOff->Abandon(shared_.get());
    const std::uint64_t one = 1;
    while (::write(shared_->wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    if (!thread_.joinable()) return;
    if (shared_->delivering) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

bool HidReportReader::Shared::Deliver(const std::shared_ptr<Shared>& self, Kind kind) {
    {
        std::lock_guard lock(mutex);
        if (terminated) return false;
        deliveryPending = true;
    }
    handOff->Post(this, [self, kind] { self->RunDelivery(kind); });
    std::unique_lock lock(mutex);
    delivered.wait(lock, [this] { return !deliveryPending || terminated.load(); });
    return !terminated;
}

// Window's thread. A delivery that starts after its reader was stopped does
// nothing; one that runs while the handler stops the reader ends normally
// but touches nothing of the device once the handler has returned.
void HidReportReader::Shared::RunDelivery(Kind kind) {
    struct Finish {
        Shared& shared;
        explicit Finish(Shared& owner) : shared(owner) {}
        Finish(const Finish&) = delete;
        Finish& operator=(const Finish&) = delete;
        ~Finish() {
            shared.delivering = false;
            {
                std::lock_guard lock(shared.mutex);
                shared.deliveryPending = false;
            }
            shared.delivered.notify_all();
        }
    };
    if (terminated) return;
    Finish finish{*this};
    delivering = true;
    if (kind == Kind::Data) {
        // BytesRead > 0 here, so Size = BytesRead - 1 never wraps.
        device->DoData(reportBuffer[0], reportBuffer.data() + 1,
                       static_cast<std::uint16_t>(bytesRead - 1));
    } else if (kind == Kind::ConnectionLost) {
        device->DoConnectionLost();
    } else {
        device->DoDataError(readError);
    }
}

void HidReportReader::Shared::Pause(int milliseconds) const {
    pollfd wake{wakeFd, POLLIN, 0};
    while (::poll(&wake, 1, milliseconds) < 0 && errno == EINTR) {
    }
}

namespace {

// The errors that mean the device's end of the connection is gone: a hidraw
// node of an unplugged device, a virtual device whose process ended.
bool MeansGone(int error) {
    return error == ENODEV || error == EIO || error == ECONNRESET || error == ECONNREFUSED ||
           error == EPIPE || error == ENOENT;
}

}  // namespace

// The reader thread's loop: one outstanding read at a time.
void HidReportReader::Shared::Execute(const std::shared_ptr<Shared>& shared) {
    Shared& s = *shared;
    bool readPending = false;
    while (!s.terminated) {
        readPending = false;
        std::memset(s.reportBuffer.data(), 0, s.reportBuffer.size());
        HidFilePtr file;
        if (s.reportBuffer.empty()) {
            errno = EMSGSIZE;  // the device has no input report to read
        } else {
            file = s.device->StartRead();
        }
        if (!file) {
            // The read could not start (unplugged, checked in, node gone).
            // Retried after one slice, not at once, so a device that stays
            // gone costs one attempt per slice rather than a busy loop.
            s.readError = static_cast<std::uint32_t>(errno);
            const bool gone = errno != ENODEV && MeansGone(errno);
            if (!s.Deliver(shared, gone ? Kind::ConnectionLost : Kind::DataError)) break;
            s.Pause(s.device->ThreadSleepTime());
            continue;
        }
        readPending = true;
        long count = -1;
        int readErrno = 0;
        for (;;) {
            if (s.terminated) break;
            const auto wait = file->WaitForReport(s.device->ThreadSleepTime(), s.wakeFd);
            if (wait == HidFile::Wait::Readable) {
                count =
                    s.device->ReadReportWithId(*file, s.reportBuffer.data(), s.reportBuffer.size());
                readErrno = count < 0 ? errno : 0;
                break;
            }
            if (wait == HidFile::Wait::Gone) {
                readErrno = ECONNRESET;
                break;
            }
            // A handle closed under the wait (the device was unplugged)
            // ends the read, as closing a handle ends its pending I/O.
            if (wait == HidFile::Wait::TimedOut && !s.device->HoldsReadFile(file)) break;
        }
        if (s.terminated) break;
        readPending = false;
        if (count > 0) {
            s.bytesRead = static_cast<std::size_t>(count);
            if (!s.Deliver(shared, Kind::Data)) break;
        } else if (count < 0 && readErrno == EMSGSIZE) {
            // A report longer than the device declares is reported, not
            // cut; the node itself is fine and stays open.
            s.readError = EMSGSIZE;
            if (!s.Deliver(shared, Kind::DataError)) break;
        } else if (count < 0) {
            // A failed read is dropped; the handle goes too, so the next
            // read opens the node again instead of polling a dead one.
            s.device->DropReadFile(file);
            // A connection that ended is an unplug now, not at the next
            // device notice: a process that dies sends none.
            if (MeansGone(readErrno) && !s.Deliver(shared, Kind::ConnectionLost)) break;
        }
    }
    // Stopped while waiting for a report: Stop is joining, so the device is
    // still there.
    if (readPending) s.device->CancelIO(HidOpenMode::Read);
}
