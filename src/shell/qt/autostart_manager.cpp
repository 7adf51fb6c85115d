// Start at login for the running application: the autostart entry of its package.
#include <filesystem>
#include <string>
#include <system_error>

#include "shell/autostart_entry.h"
#include "shell/qt/runtime.h"

namespace shell {

AutostartManager::AutostartManager(std::shared_ptr<Runtime> runtime) : runtime_(std::move(runtime)) {}

namespace {

// The package's name names the entry, as the service does when given none of its own.
std::string entry_name(const PackageInfo& package) { return package.name; }

Result<std::filesystem::path> own_program() {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Error{"the program's own path is unknown: " + error.message()};
  return program;
}

}  // namespace

Status AutostartManager::enable() const {
  Result<std::filesystem::path> program = own_program();
  if (!program) return program.error();
  const AppContext& context = runtime_->context;
  return autostart_entry::enable(entry_name(context.package_info), context.config.product_name, program.value(),
                                 runtime_->config->autostart_arguments);
}

Status AutostartManager::disable() const {
  return autostart_entry::disable(entry_name(runtime_->context.package_info));
}

Result<bool> AutostartManager::is_enabled() const {
  return autostart_entry::is_enabled(entry_name(runtime_->context.package_info));
}

}  // namespace shell
