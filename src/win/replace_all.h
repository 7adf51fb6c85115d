#pragma once

#include <string>
#include <string_view>

namespace lumivaro {

// The text with every occurrence of the placeholder replaced by the value.
std::string replace_all(std::string_view text, std::string_view placeholder, std::string_view value);

}  // namespace lumivaro
