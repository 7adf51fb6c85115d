#pragma once
// Reading a file that others may have put in the program's place. Qt-free.

#include <cstddef>
#include <filesystem>
#include <string>

#include "shell/result.h"

namespace shell {

// The content of path when it is a regular file of at most limit bytes. Anything else fails
// at once, without blocking and without reading it: a link (never followed), a FIFO, a
// device, a folder, a longer file.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit);

}  // namespace shell
