#include "main/autostart_once.h"

#include <system_error>

#include "shell/file_write.h"

namespace lumivaro {

void enable_autostart_once(const shell::Result<std::filesystem::path>& folder, const std::function<void()>& enable) {
  if (!folder) return;
  std::error_code ignored;
  std::filesystem::create_directories(folder.value(), ignored);
  const auto marker = folder.value() / AUTOSTART_MARKER;

  std::error_code lookup;
  const auto status = std::filesystem::status(marker, lookup);
  if (!lookup && std::filesystem::exists(status)) return;

  enable();
  // Whatever stands there unseen (a dangling link) is never written through.
  (void)shell::create_new_file(marker, "1", 0644);
}

}  // namespace lumivaro
