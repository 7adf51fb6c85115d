#pragma once

#include <atomic>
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

shell::Status setup_app(const SetupCapture& capture, const shell::ShellHandle& app);

}  // namespace lumivaro
