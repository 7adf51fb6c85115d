#include "main/command_line.h"

#include <algorithm>

namespace lumivaro {

bool has_minimized_flag(std::span<const std::string> arguments) {
  return std::ranges::find(arguments, std::string(MINIMIZED_FLAG)) != arguments.end();
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  // Linux hands over bytes; an argument that is not UTF-8 simply never equals the flag.
  return {argv, argv + argc};
}

}  // namespace lumivaro
