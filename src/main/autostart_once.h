#pragma once
// The first-run start at login, recorded by a marker in the program's data folder.

#include <filesystem>
#include <functional>

#include "shell/result.h"

namespace lumivaro {

inline constexpr const char* AUTOSTART_MARKER = "autostart.set";

// Enabled once, when the marker cannot be looked up. No folder: nothing is looked at or
// written.
void enable_autostart_once(const shell::Result<std::filesystem::path>& app_data_dir,
                           const std::function<void()>& enable);

}  // namespace lumivaro
