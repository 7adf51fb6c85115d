#pragma once
// JSON string literals. Qt-free.

#include <string>
#include <string_view>

namespace shell {

// Appends text as a JSON string: '"' and '\' escaped, control characters as \b, \t, \n, \f,
// \r or \u00XX, every other byte as it is.
void append_json_string(std::string& out, std::string_view text);

std::string json_quote(std::string_view text);

}  // namespace shell
