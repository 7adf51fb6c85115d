#pragma once
// The notification poller: a thread that lives as long as the process.

#include <optional>
#include <string>

#include "shell/shell.h"

namespace lumivaro {

// The cookie of the site webview, waiting at most COOKIE_WAIT for the main thread.
std::optional<std::string> fetch_session_cookie(const shell::ShellHandle& handle);

[[noreturn]] void poll_notifications(shell::ShellHandle handle);
[[noreturn]] void run_poller_thread(shell::ShellHandle handle);

}  // namespace lumivaro
