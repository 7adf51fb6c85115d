#pragma once

#include <span>
#include <string>
#include <vector>

namespace lumivaro {

inline constexpr const char* MINIMIZED_FLAG = "--minimized";

// True at the first argument that is exactly the flag; the program's own path counts too.
bool has_minimized_flag(std::span<const std::string> arguments);

std::vector<std::string> command_line_arguments(int argc, char** argv);

}  // namespace lumivaro
