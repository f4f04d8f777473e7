#pragma once

#include "link/LinkMessages.h"

#include <cstdint>

class QObject;
class WindowThreadHandOff;

// The window as a link sees it.
class LinkOwner {
  public:
    virtual ~LinkOwner() = default;

    // Called on the link's worker thread: write one output report holding
    // these frame bytes.
    virtual void WriteReport(const std::uint8_t* bytes, int count) = 0;

    // Called on the window's thread with each message of the link.
    virtual void Dispatch(const LinkMessage& message) = 0;

    // The window's thread: where replies are handed over and where the
    // link's keep-alive timer lives.
    virtual WindowThreadHandOff& HandOff() = 0;
    virtual QObject* TimerContext() = 0;
};
