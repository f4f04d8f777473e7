#pragma once

#include "link/LinkEventSink.h"
#include "link/ReportWriter.h"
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
#include <variant>
#include <vector>

// An owner of a link: gives it a writer and a sink, records what the link
// writes and hands over, in one timeline, and lets a test react on either
// thread.
class TestLinkOwner {
  public:
    struct Status {
        LinkStatus code;
        std::uint8_t parameter;
    };

    // Worker thread, inside WriteReport, after the write was recorded.
    using WriteHook = std::function<void(const Bytes& frame)>;
    // Window's thread, inside the reply handler.
    using ReplyHook = std::function<void(const Bytes& reply, std::intptr_t replyMs)>;

    // Set before the link opens; not changed while its worker runs.
    WriteHook onWrite;
    ReplyHook onReply;

    // What Open takes. The owner must outlive every link opened with them.
    ReportWriter Writer() {
        return [this](std::span<const std::uint8_t> frame) { WriteReport(frame); };
    }
    LinkEventSink Sink() {
        return LinkEventSink(handOff_, [this](const LinkEvent& event) { Handle(event); });
    }

    // Worker thread.
    void WriteReport(std::span<const std::uint8_t> bytes) {
        Bytes frame(bytes.begin(), bytes.end());
        {
            std::lock_guard guard(mutex_);
            writes_.push_back(frame);
            timeline_.push_back("write " + Hex(frame));
        }
        if (onWrite) onWrite(frame);
    }

    // Window's thread.
    void Handle(const LinkEvent& event) {
        if (const auto* reply = std::get_if<LinkReply>(&event)) {
            if (onReply) onReply(reply->bytes, reply->replyMs);
            // Recorded when the handler is done: the link may only write again after this.
            std::lock_guard guard(mutex_);
            replies_.push_back(reply->bytes);
            replyMs_.push_back(reply->replyMs);
            timeline_.push_back("reply " + Hex(reply->bytes));
        } else if (const auto* status = std::get_if<LinkStatusReport>(&event)) {
            std::lock_guard guard(mutex_);
            statuses_.push_back({status->status, status->address});
        }
    }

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
    std::size_t StatusCount(LinkStatus code) const {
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

    mutable std::mutex mutex_;
    std::vector<Bytes> writes_;
    std::vector<Bytes> replies_;
    std::vector<std::intptr_t> replyMs_;
    std::vector<Status> statuses_;
    std::vector<std::string> timeline_;
};
