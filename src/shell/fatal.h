#pragma once

#include <string_view>

namespace shell {

// A broken invariant: the message on the standard error stream, then an immediate
// abnormal end, without clean-up or exit hooks.
[[noreturn]] void fatal(std::string_view message);

// A condition the program can meet in normal use and cannot go on from (no display, a running
// copy that does not answer): the message on the standard error stream, then exit with the
// status, without clean-up or exit hooks.
[[noreturn]] void end_process(std::string_view message, int status);

}  // namespace shell
