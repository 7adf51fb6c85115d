#pragma once
// The names a download is saved under in the user's download folder. Qt-free.

#include <string>
#include <string_view>

namespace shell {

// The suggested name as one plain, visible file name of at most 255 bytes: its last path
// part, each run of control characters made one space, leading dots and spaces and trailing
// dots and spaces dropped, the stem cut before the extension when too long; "download" when
// nothing usable is left. A name that is already plain stays as it is.
std::string download_base_name(std::string_view suggested);

// The n-th name to try for a base name: the name itself for 0, then "stem (n).ext" (a
// ".tar.*" pair stays one extension). The stem is cut, at a character boundary, so that
// the name fits a file name's 255 bytes.
std::string numbered_download_name(std::string_view base, int n);

}  // namespace shell
