#pragma once
// Strict UTF-8. Qt-free.

#include <string_view>

namespace shell {

// Well-formed UTF-8 in the strict sense: no overlong forms, no encoded surrogates,
// nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace shell
