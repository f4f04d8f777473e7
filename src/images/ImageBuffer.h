#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The window's one flat image buffer: it holds either the decoded MCU image or
// the built DSP image, never both. The readers write only into this extent.
inline constexpr std::size_t kImageBufferBytes = 71680;  // 0x11800

using ImageBufferSpan = std::span<std::uint8_t, kImageBufferBytes>;
