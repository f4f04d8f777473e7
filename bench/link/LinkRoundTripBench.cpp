// One command's round trip through the link: Send on the window's thread,
// WriteReport on the worker, the unit's instant echo handed back to the
// window's thread as an input report would be, Receive, reassembly, and the
// reply handler on the window's thread.
#include "link/LinkEventSink.h"
#include "link/UsbLink.h"
#include "protocol/FrameCodec.h"
#include "threading/WindowThreadHandOff.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QObject>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <variant>

namespace {

// Answers every frame at once with a framed reply, through the window's
// thread as the device's reader would.
class EchoOwner {
  public:
    ReportWriter Writer() {
        return [this](std::span<const std::uint8_t> frame) {
            if (frame.size() < frame::kReplyHeader.size()) return;
            Bytes reply(frame.begin(), frame.end());
            std::copy(frame::kReplyHeader.begin(), frame::kReplyHeader.end(), reply.begin());
            handOff_.Post(nullptr, [this, reply] {
                if (link) link->Receive(reply.data(), static_cast<int>(reply.size()));
            });
        };
    }
    LinkEventSink Sink() {
        return LinkEventSink(handOff_, [this](const LinkEvent& event) {
            if (std::holds_alternative<LinkReply>(event)) ++replies;
        });
    }

    LinkConnection* link = nullptr;  // window's thread only
    std::uint64_t replies = 0;       // window's thread only

  private:
    WindowThreadHandOff handOff_;
};

void BM_LinkRoundTrip(benchmark::State& state) {
    EchoOwner owner;
    auto link = std::make_unique<UsbLink>();
    owner.link = link.get();
    if (!link->Open(owner.Writer(), owner.Sink())) {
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
