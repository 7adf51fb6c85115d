#pragma once
// A second start of the test program, as a user's second launch of the client: the shell with
// the single-instance service, which finds the running copy and hands it over.

namespace lumivaro::shell_testing {

inline constexpr char SECOND_LAUNCH_FLAG[] = "--shell-test-second-launch";

// Runs when the program starts with SECOND_LAUNCH_FLAG first; never returns.
[[noreturn]] void second_launch(int argc, char** argv);

}  // namespace lumivaro::shell_testing
