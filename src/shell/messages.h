#pragma once
// The platform's own messages (Qt's warnings, the engine's notes): kept off the output streams,
// since the program has no console and writes nothing in normal use. LUMIVARO_DEBUG=1 lets them
// print as the toolkit would.

#include <functional>
#include <string>

namespace shell {

// Whether LUMIVARO_DEBUG=1 is set: the platform's messages (and the pages' console) then print.
bool debug_output_enabled();

// Call first, before anything else of the shell or the toolkit runs. Installing twice is harmless.
void install_message_handler();

// Internal to the shell: while one lives, a fatal platform message (the toolkit cannot open the
// display, say) does not end in the toolkit's own abort: on_failure gets a cause of ours and must
// end the process.
class PlatformStartGuard {
 public:
  explicit PlatformStartGuard(std::function<void(const std::string& cause)> on_failure);
  ~PlatformStartGuard();
  PlatformStartGuard(const PlatformStartGuard&) = delete;
  PlatformStartGuard& operator=(const PlatformStartGuard&) = delete;
};

}  // namespace shell
