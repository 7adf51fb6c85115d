#pragma once
// The platform's icon loader: picks the image of an icon group that best fits a size and
// scales it there. Callable from any thread, before the application exists.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "shell/geometry.h"
#include "shell/result.h"

namespace shell {

// The standard icon size of this platform (the side of a square, in pixels).
std::uint32_t system_icon_size();

// Each entry is one PNG of the group. Fails when none decodes.
Result<Image> load_icon(std::span<const std::string_view> png_images, std::uint32_t width, std::uint32_t height);

}  // namespace shell
