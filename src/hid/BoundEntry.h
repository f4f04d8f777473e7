#pragma once

#include <atomic>

// One entry of a run-time bound function table.
//
// Tables are written only while the controller binds or releases its
// libraries on the window's thread, but a device's reader or the link's
// worker may still look an entry up at that moment; the atomic makes such a
// late caller see either the function or an empty entry, never a torn value.
// A caller treats an empty entry as a failed call.
template <typename F>
class BoundEntry {
  public:
    F* get() const { return fn_.load(std::memory_order_acquire); }
    explicit operator bool() const { return get() != nullptr; }

    void Bind(void* address) {
        fn_.store(reinterpret_cast<F*>(address), std::memory_order_release);
    }
    void Clear() { fn_.store(nullptr, std::memory_order_release); }

  private:
    std::atomic<F*> fn_{nullptr};
};
