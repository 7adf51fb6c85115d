#pragma once
// The platform side of the compositing choice: what this machine and environment say, and the
// toolkit set-up for the chosen backend. Internal to the shell.

#include <array>

#include "shell/compositing.h"

namespace shell {

// The engine's flags and the user's QT_QUICK_BACKEND from the environment; whether a GPU
// render node (other than a virtual one) is there and Mesa is not told to render in software.
CompositingInputs probe_compositing_inputs();

// Set up before the application object exists, undone in part once it does.
class CompositingSetup {
 public:
  explicit CompositingSetup(Compositing compositing);
  // What only the application's own start needed must not reach the processes it launches.
  void application_made();

 private:
  std::array<bool, 2> set_gl_integration_{};  // which of the platforms' variables it set
};

}  // namespace shell
