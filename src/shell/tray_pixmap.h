#pragma once
// The pixel layout that tray hosts on the session bus read: ARGB32 in network byte order.

#include <cstdint>
#include <vector>

#include "shell/geometry.h"

namespace shell {

// Each pixel as the bytes alpha, red, green, blue, rows top to bottom. The image holds
// width * height RGBA pixels.
std::vector<std::uint8_t> argb32_network_order(const Image& image);

}  // namespace shell
