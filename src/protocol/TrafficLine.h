#pragma once

#include <cstdint>
#include <span>
#include <string>

// One line of the traffic log: the direction, the report ID, two blanks,
// then each byte as two upper-case hex digits and a blank:
//   "W 00  10 02 00 01 01 10 10 03 11 "
enum class TrafficDirection : char { Read = 'R', Write = 'W' };

std::string TrafficLine(TrafficDirection direction, std::uint8_t reportId,
                        std::span<const std::uint8_t> bytes);
