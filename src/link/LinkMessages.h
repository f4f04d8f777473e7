#pragma once

#include <cstdint>

// Messages from a link to its owner window.
inline constexpr std::uint32_t WM_USER = 0x400;
inline constexpr std::uint32_t WM_LINK_BYTE = WM_USER + 0x14F;    // 0x54F, never produced
inline constexpr std::uint32_t WM_LINK_REPLY = WM_USER + 0x150;   // 0x550, one complete reply
inline constexpr std::uint32_t WM_LINK_STATUS = WM_USER + 0x151;  // 0x551, ignored by the window

// WM_LINK_STATUS codes.
inline constexpr std::uintptr_t kLinkStatusReplyTimeout = 0;
inline constexpr std::uintptr_t kLinkStatusCloseTimedOut = 5;
inline constexpr std::uintptr_t kLinkStatusWorkerEnding = 6;

// One window message. For WM_LINK_REPLY, wParam is the address of the link's
// Bytes holding the reply (valid only while the message is handled) and
// lParam the milliseconds since the frame went out.
struct LinkMessage {
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};
