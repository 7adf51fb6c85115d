#include "main/commands.h"

#include <atomic>

#include "main/go_back.h"
#include "win/can_back.h"

namespace lumivaro {

bool dispatch_command(shell::CommandCall& call) {
  if (call.name() == "can_back") {
    call.resolve(CAN_BACK.load(std::memory_order_relaxed) ? "true" : "false");
    return true;
  }
  if (call.name() == "go_back") {
    const shell::ShellHandle handle = call.handle();
    if (auto site = handle.get_webview("site")) (void)site->run_on_native_webview(go_back_in_webview);
    call.resolve("null");
    return true;
  }
  return false;
}

}  // namespace lumivaro
