#pragma once

#include "link/LinkOwner.h"
#include "protocol/Packet.h"
#include "threading/WindowThreadHandOff.h"

#include <QCoreApplication>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A window as the link sees it: records what the link writes and hands over,
// in one timeline, and lets a test react on either thread.
class TestLinkOwner : public LinkOwner {
  public:
    struct Status {
        std::uintptr_t code;
        std::intptr_t parameter;
    };

    // Worker thread, inside WriteReport, after the write was recorded.
    using WriteHook = std::function<void(const Bytes& frame)>;
    // Window's thread, inside the reply handler.
    using ReplyHook = std::function<void(const Bytes& reply, std::intptr_t replyMs)>;

    // Set before the link opens; not changed while its worker runs.
    WriteHook onWrite;
    ReplyHook onReply;

    void WriteReport(const std::uint8_t* bytes, int count) override {
        Bytes frame(bytes, bytes + count);
        {
            std::lock_guard guard(mutex_);
            writes_.push_back(frame);
            timeline_.push_back("write " + Hex(frame));
        }
        if (onWrite) onWrite(frame);
    }

    void Dispatch(const LinkMessage& message) override {
        if (message.message == WM_LINK_REPLY) {
            const Bytes reply = *reinterpret_cast<const Bytes*>(message.wParam);
            if (onReply) onReply(reply, message.lParam);
            // Recorded when the handler is done: the link may only write again after this.
            std::lock_guard guard(mutex_);
            replies_.push_back(reply);
            replyMs_.push_back(message.lParam);
            timeline_.push_back("reply " + Hex(reply));
        } else if (message.message == WM_LINK_STATUS) {
            std::lock_guard guard(mutex_);
            statuses_.push_back({message.wParam, message.lParam});
        }
    }

    WindowThreadHandOff& HandOff() override { return handOff_; }
    QObject* TimerContext() override { return &timerContext_; }

    // Window's thread: runs handed-over calls and Qt events until done()
    // holds or timeout passes.
    bool PumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            QCoreApplication::processEvents();
            handOff_.Drain();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::vector<Bytes> Writes() const { return Copy(writes_); }
    std::vector<Bytes> Replies() const { return Copy(replies_); }
    std::vector<std::intptr_t> ReplyTimes() const { return Copy(replyMs_); }
    std::vector<Status> Statuses() const { return Copy(statuses_); }
    std::vector<std::string> Timeline() const { return Copy(timeline_); }
    std::size_t WriteCount() const { return Writes().size(); }
    std::size_t ReplyCount() const { return Replies().size(); }
    std::size_t StatusCount(std::uintptr_t code) const {
        std::size_t n = 0;
        for (const auto& s : Statuses()) n += s.code == code ? 1 : 0;
        return n;
    }

    static std::string Hex(const Bytes& bytes) {
        static const char* const kDigits = "0123456789ABCDEF";
        std::string text;
        for (const std::uint8_t b : bytes) {
            if (!text.empty()) text += ' ';
            text += kDigits[b >> 4];
            text += kDigits[b & 0x0F];
        }
        return text;
    }

  private:
    template <class T>
    T Copy(const T& field) const {
        std::lock_guard guard(mutex_);
        return field;
    }

    WindowThreadHandOff handOff_;
    QObject timerContext_;

    mutable std::mutex mutex_;
    std::vector<Bytes> writes_;
    std::vector<Bytes> replies_;
    std::vector<std::intptr_t> replyMs_;
    std::vector<Status> statuses_;
    std::vector<std::string> timeline_;
};
