#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

#include "main/monotonic.h"
#include "shell/shell.h"

namespace lumivaro {

// What the set-up hook is given by the entry.
struct SetupCapture {
  MonotonicInstant started_at;
  std::shared_ptr<std::atomic<bool>> revealed;
  bool start_minimized = false;
};

inline constexpr shell::LogicalSize SPLASH_SIZE{400, 640};
inline constexpr shell::LogicalSize MAIN_SIZE{1280, 820};
inline constexpr double MAIN_MIN_WIDTH = 400;
inline constexpr double MAIN_MIN_HEIGHT = 500;
inline constexpr const char* AUTOSTART_MARKER = "autostart.set";

shell::Status setup_app(const SetupCapture& capture, const shell::ShellHandle& app);

// The first-run start at login: enabled once, when the marker cannot be looked up. No
// folder: nothing is looked at or written.
void enable_autostart_once(const shell::Result<std::filesystem::path>& app_data_dir,
                           const std::function<void()>& enable);

}  // namespace lumivaro
