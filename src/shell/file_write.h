#pragma once
// Writing the program's own files. Qt-free, for the shell and the client alike.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "shell/result.h"

namespace shell {

// Writes every byte to the descriptor, going on after interrupted and short writes.
bool write_all(int fd, std::string_view bytes);

// Replaces target with bytes so that a reader, or the next start after a crash, finds the
// old content or the new one whole: an exclusive temporary beside it, flushed, renamed over
// it, then the folder flushed. A link standing at target is replaced, never followed.
Status replace_file(const std::filesystem::path& target, std::string_view bytes, mode_t mode);

// Creates target holding bytes, only when nothing stands under its name (a link counts, even
// a dangling one): an existing file is never opened and a link never followed. A write cut
// short removes the file again.
Status create_new_file(const std::filesystem::path& target, std::string_view bytes, mode_t mode);

// Removes the temporaries of replace_file calls for target that the process ending cut
// short. Only while nothing else writes target.
void remove_stale_temporaries(const std::filesystem::path& target);

}  // namespace shell
