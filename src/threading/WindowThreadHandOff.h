#pragma once

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QSocketNotifier;

// The one road from a worker thread onto the window's thread.
//
// What a call needs crosses under this object's std::mutex; the window's
// thread is only woken, through an eventfd watched by a QSocketNotifier. No
// data travels through Qt's event queue, whose internal locks
// ThreadSanitizer cannot see, so every hand-over here is visible to it.
//
// Who waits for whom: a worker in RunAndWait waits for the window's thread
// to run its call. The window's thread never waits for a worker here: it
// runs calls, or abandons those of an owner that is stopping (Abandon), which
// wakes their waiting workers at once. The mutex is never held while a call
// runs, so a call may post, abandon or stop anything it likes.
//
// Calls run in the order they were queued, also inside nested event loops
// (a modal message box shown by a call lets later calls run, as the
// window system's synchronous messages do).
class WindowThreadHandOff : public QObject {
    Q_OBJECT
  public:
    // Must be created on the window's thread.
    explicit WindowThreadHandOff(QObject* parent = nullptr);
    ~WindowThreadHandOff() override;

    WindowThreadHandOff(const WindowThreadHandOff&) = delete;
    WindowThreadHandOff& operator=(const WindowThreadHandOff&) = delete;

    // Any thread: queue a call and return at once. owner tags the call for
    // Abandon and may be null.
    void Post(const void* owner, std::function<void()> call);

    // Any thread: run call on the window's thread and wait until it has
    // returned. Returns true when it ran; false when it was abandoned before
    // it started (Abandon of its owner, or this object going away). On the
    // window's thread the call runs at once.
    bool RunAndWait(const void* owner, std::function<void()> call);

    // Window's thread: the owner's calls that have not started never will;
    // their waiters return false. A call of that owner that is running now
    // (the caller is inside it) finishes normally.
    void Abandon(const void* owner);

    // Window's thread: run every call queued so far.
    void Drain();

    bool OnWindowThread() const { return std::this_thread::get_id() == windowThread_; }

  private:
    struct Call;

    void Wake();
    void RunQueued();

    std::thread::id windowThread_;
    int wakeFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;

    std::mutex mutex_;
    std::condition_variable finished_;
    std::deque<std::shared_ptr<Call>> queue_;
};
