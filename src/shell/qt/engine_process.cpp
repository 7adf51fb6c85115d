/*
 * Points the engine's child-process variable at an executable helper found next to the running
 * program, or in a named folder under it, unless the variable already has a value. The constructor
 * sets the variable and records that it did, and engine_started removes it only in that case, so a
 * value the user set is never unset.
 */
#include "shell/qt/engine_process.h"

#include <unistd.h>

#include <QByteArray>
#include <QtGlobal>
#include <filesystem>
#include <system_error>

namespace shell {
namespace {

constexpr const char* PATH_VARIABLE = "QTWEBENGINEPROCESS_PATH";

std::filesystem::path own_helper() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const std::filesystem::path folder = program.parent_path();
  // The first executable candidate wins, and the one beside the program is tried before the one in
  // the subfolder.
  for (const std::filesystem::path& candidate :
       {folder / LUMIVARO_ENGINE_PROCESS_NAME, folder / LUMIVARO_ENGINE_PROCESS_DIR / LUMIVARO_ENGINE_PROCESS_NAME}) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.lexically_normal();
  }
  return {};
}

}  // namespace

EngineProcessSetup::EngineProcessSetup() {
  if (!qEnvironmentVariableIsEmpty(PATH_VARIABLE)) return;
  const std::filesystem::path helper = own_helper();
  if (helper.empty()) return;
  qputenv(PATH_VARIABLE, QByteArray(helper.c_str()));
  set_path_ = true;
}

void EngineProcessSetup::engine_started() {
  if (set_path_) qunsetenv(PATH_VARIABLE);
  set_path_ = false;
}

}  // namespace shell
