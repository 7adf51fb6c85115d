#pragma once
// The names a download is saved under in the user's download folder. Qt-free.

#include <string>
#include <string_view>

namespace shell {

// The suggested name as one plain name in the folder: its last path part; "download" when
// nothing usable is left.
std::string download_base_name(std::string_view suggested);

// The n-th name to try for a base name: the name itself for 0, then "stem (n).ext" (a
// ".tar.*" pair stays one extension). The stem is cut, at a character boundary, so that
// the name fits a file name's 255 bytes.
std::string numbered_download_name(std::string_view base, int n);

}  // namespace shell
