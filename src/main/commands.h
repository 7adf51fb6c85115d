#pragma once
// The program's own commands for its local pages: "can_back" and "go_back".

#include <memory>

#include "shell/native_webview.h"
#include "shell/shell.h"

namespace lumivaro {

// True when the call was one of ours and has been answered; false leaves it to the shell.
bool dispatch_command(shell::CommandCall& call);

// Main thread, on the site webview's engine objects: one step back, when it can go back.
void go_back_in_webview(const std::shared_ptr<shell::NativeWebview>& webview);

}  // namespace lumivaro
