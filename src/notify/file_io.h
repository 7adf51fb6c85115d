#pragma once

#include <string_view>

namespace lumivaro {

// Writes every byte to the descriptor, going on after interrupted writes.
bool write_all(int fd, std::string_view bytes);

}  // namespace lumivaro
