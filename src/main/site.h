#pragma once
// The site the client shows, and the look shared by its windows.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/geometry.h"

#ifndef LUMIVARO_HOME_HOST
#error "LUMIVARO_HOME_HOST must name the site's home host"
#endif

namespace lumivaro {

inline constexpr std::string_view HOME_HOST = LUMIVARO_HOME_HOST;
inline const std::string HOME_URL = "https://" + std::string(HOME_HOST) + "/";

// The home host first, then its sub-hosts in the order the warm-up and the page hints use.
inline const std::array<std::string, 6> SITE_HOSTS = {
    std::string(HOME_HOST),           "chat." + std::string(HOME_HOST),
    "quiz." + std::string(HOME_HOST), "portfolio." + std::string(HOME_HOST),
    "club." + std::string(HOME_HOST), "ai." + std::string(HOME_HOST),
};

inline constexpr shell::Rgba BACKGROUND_COLOR{7, 7, 7, 255};
inline constexpr double BAR_HEIGHT = 56.0;  // logical pixels

}  // namespace lumivaro
