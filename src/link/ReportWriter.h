#pragma once

#include <cstdint>
#include <functional>
#include <span>

// How a link gets a frame onto the wire: writes one output report holding
// the frame. Given to the link when it is opened and called only on the
// link's worker thread, never with the link's lock held, so it may take as
// long as the device does.
using ReportWriter = std::function<void(std::span<const std::uint8_t> frame)>;
