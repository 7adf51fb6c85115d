#pragma once
// The program's own commands for its local pages: "can_back" and "go_back".

#include "shell/shell.h"

namespace lumivaro {

// True when the call was one of ours and has been answered; false leaves the call to the shell.
bool dispatch_command(shell::CommandCall& call);

}  // namespace lumivaro
