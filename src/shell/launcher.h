#pragma once

#include <string>

#include "shell/result.h"

namespace shell {

// Opens the address with the system's default handler for its scheme and does not wait
// for that handler. Main thread.
Status launch_external(const std::string& address);

}  // namespace shell
