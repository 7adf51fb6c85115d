#pragma once

namespace lumivaro {

// The program's entry: configures the shell and runs it. Never returns.
[[noreturn]] void app_main(int argc, char** argv);

}  // namespace lumivaro
