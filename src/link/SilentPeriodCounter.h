#pragma once

#include <cstdint>

// Decides when a silent unit has missed its reply.
//
// The worker waits in periods of its wait time-out. Once idleLimit silent
// periods have passed since a frame went out, four more are allowed before a
// reply time-out is due (the 7th silent period with the default limit of 2);
// a frame whose code byte is 0x05 is given up on at once after the limit (the
// 3rd period). While the silence lasts the report repeats at the same pace.
// Only a frame going out starts the count again; received bytes that do not
// complete a reply leave it as it is.
class SilentPeriodCounter {
  public:
    static constexpr int kDefaultIdleLimit = 2;
    // Byte 5 of the last frame: for framed packets, the command code.
    static constexpr std::uint8_t kPromptTimeoutCode = 0x05;

    explicit SilentPeriodCounter(int idleLimit = kDefaultIdleLimit) : idleLimit_(idleLimit) {}

    void FrameWentOut() { idleCount_ = 0; }

    // One wait period passed without any event. True when a reply time-out
    // is to be reported now.
    bool SilentPeriod(std::uint8_t lastFrameCode);

  private:
    int idleCount_ = 0;  // silent periods since the last frame, up to idleLimit
    int idleLimit_;
    int pastLimit_ = 0;  // silent periods counted after the limit was reached
};
