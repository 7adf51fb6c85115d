#pragma once

#include <string_view>

namespace shell {

// A broken invariant: the message on the standard error stream, then an immediate
// abnormal end, without clean-up or exit hooks.
[[noreturn]] void fatal(std::string_view message);

}  // namespace shell
