#pragma once
// Start at login as an XDG autostart entry. Internal to the shell; no Qt needed.

#include <filesystem>
#include <string>
#include <vector>

#include "shell/result.h"

namespace shell::autostart_entry {

// $XDG_CONFIG_HOME/autostart/<entry name>.desktop ($XDG_CONFIG_HOME defaults to ~/.config).
Result<std::filesystem::path> entry_path(const std::string& entry_name);

// Writes the entry; Exec is the program's absolute path and the arguments, quoted as the
// desktop entry format requires.
Status enable(const std::string& entry_name, const std::string& display_name, const std::filesystem::path& program,
              const std::vector<std::string>& arguments);
Status disable(const std::string& entry_name);
Result<bool> is_enabled(const std::string& entry_name);

}  // namespace shell::autostart_entry
