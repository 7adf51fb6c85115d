#pragma once
// The start of the desktop platform, watched. Internal to the shell; made in messages.cpp, beside
// the message handler that it hooks.

#include <functional>
#include <string>

namespace shell {

// While one lives, a fatal platform message (the toolkit cannot open the display, say) does not
// end in the toolkit's own abort: on_failure gets a cause of ours and must end the process.
class PlatformStartGuard {
 public:
  explicit PlatformStartGuard(std::function<void(const std::string& cause)> on_failure);
  ~PlatformStartGuard();
  PlatformStartGuard(const PlatformStartGuard&) = delete;
  PlatformStartGuard& operator=(const PlatformStartGuard&) = delete;
};

}  // namespace shell
