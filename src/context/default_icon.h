#pragma once
// The program's own icon as an RGBA image, at the platform's standard icon size.

#include <optional>

#include "shell/geometry.h"

namespace lumivaro {

// None when no embedded image decodes; the caller decides whether it can do without.
std::optional<shell::Image> load_default_window_icon();

}  // namespace lumivaro
