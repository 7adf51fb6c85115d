#pragma once
// The desktop's activation token of a launch (Wayland's XDG_ACTIVATION_TOKEN, X11's startup id
// DESKTOP_STARTUP_ID): a second launch passes its own to the running copy, which may then take
// the focus the desktop granted that launch. Qt-free; qt/activation.h hands it to the platform.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// This process's own token from its environment, or empty.
std::string launch_activation_token();

// The user-action time in an X11 startup id ("..._TIME<decimal>"), when it carries one.
std::optional<std::uint32_t> startup_id_time(std::string_view startup_id);

}  // namespace shell
