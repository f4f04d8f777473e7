// One command's round trip through the link: Send on the window's thread,
// WriteReport on the worker, the unit's instant echo handed back to the
// window's thread as an input report would be, Receive, reassembly, and the
// reply handler on the window's thread.
#include "link/LinkOwner.h"
#include "link/UsbLink.h"
#include "protocol/FrameCodec.h"
#include "threading/WindowThreadHandOff.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>

namespace {

// Answers every frame at once with a framed reply, through the window's
// thread as the device's reader would.
class EchoOwner : public LinkOwner {
  public:
    void WriteReport(const std::uint8_t* bytes, int count) override {
        if (count < 4) return;
        Bytes reply(bytes, bytes + count);
        reply.at(2) = 0x01;  // unit -> host
        reply.at(3) = 0x00;
        handOff_.Post(nullptr, [this, reply] {
            if (link) link->Receive(reply.data(), static_cast<int>(reply.size()));
        });
    }
    void Dispatch(const LinkMessage& message) override {
        if (message.message == WM_LINK_REPLY) ++replies;
    }
    WindowThreadHandOff& HandOff() override { return handOff_; }
    QObject* TimerContext() override { return &timerContext_; }

    LinkConnection* link = nullptr;  // window's thread only
    std::uint64_t replies = 0;       // window's thread only

  private:
    WindowThreadHandOff handOff_;
    QObject timerContext_;
};

void BM_LinkRoundTrip(benchmark::State& state) {
    EchoOwner owner;
    auto link = std::make_unique<UsbLink>(owner);
    owner.link = link.get();
    if (!link->Open()) {
        state.SkipWithError("the link did not open");
        return;
    }
    link->SetQuiet(true);
    const Bytes query = BuildFrame(Packet(1, 0x10), frame::kFramed);
    for (auto _ : state) {
        const std::uint64_t before = owner.replies;
        link->Send(query, true);
        while (owner.replies == before) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    link->Close();
    owner.link = nullptr;
}
BENCHMARK(BM_LinkRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
