#include "support/shell_child.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "shell/qt/shell_page.h"

namespace lumivaro::shell_testing {

std::optional<std::vector<std::uint8_t>> InMemoryAssets::get(std::string_view key) const {
  const auto it = files_.find(key);
  if (it == files_.end()) return std::nullopt;
  return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
}

void InMemoryAssets::iterate(const std::function<void(std::string_view key, std::string_view stored)>& visit) const {
  for (const auto& [key, bytes] : files_) visit(key, bytes);
}

void Checks::expect(bool ok, const std::string& what) {
  std::lock_guard lock(mutex_);
  ++count_;
  if (!ok) failures_.push_back(what);
}

bool Checks::failed() const {
  std::lock_guard lock(mutex_);
  return !failures_.empty();
}

void Checks::report() const {
  std::lock_guard lock(mutex_);
  for (const std::string& failure : failures_) std::fprintf(stderr, "FAILED: %s\n", failure.c_str());
  if (failures_.empty()) std::fprintf(stderr, "%s (%d)\n", PASSED, count_);
  std::fflush(stderr);
}

void isolate_environment() {
  const char* root = std::getenv("LUMIVARO_SHELL_TEST_ROOT");
  std::string base = root != nullptr && *root == '/' ? root : std::filesystem::temp_directory_path().string();
  std::string folder = base + "/child.XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    std::perror("mkdtemp");
    std::_Exit(3);
  }
  const std::filesystem::path home = folder;
  for (const char* sub : {".local/share", ".config", ".cache", "runtime", "tmp"}) {
    std::filesystem::create_directories(home / sub);
  }
  ::chmod((home / "runtime").c_str(), 0700);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
  ::setenv("TMPDIR", (home / "tmp").c_str(), 1);
}

void start_watchdog(int seconds, std::string what) {
  std::thread([seconds, what = std::move(what)] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::fprintf(stderr, "FAILED: still running after %d s: %s\n", seconds, what.c_str());
    std::fflush(stderr);
    std::_Exit(4);
  }).detach();
}

std::string core_script() {
  std::ifstream file(std::string(LUMIVARO_SOURCE_DIR) + "/src/shell/js/core.js", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  if (!file || text.str().empty()) {
    std::fprintf(stderr, "cannot read the shell's core.js\n");
    std::_Exit(3);
  }
  return text.str();
}

shell::AppContext test_context(InMemoryAssets::Files files, shell::PermissionTables permissions) {
  shell::AppContext context;
  context.config.product_name = "Shell test";
  context.config.main_binary_name = "lumivaro_shell_tests";
  context.config.version = "0.0.1";
  // Not the program's own: a test never meets a running client's lock or socket.
  context.config.identifier = "test.lumivaro.shell";
  context.config.global_script_object = true;
  context.assets = std::make_unique<InMemoryAssets>(std::move(files));
  context.package_info.name = "shell-test";
  context.permissions = std::move(permissions);
  context.global_scripts = {core_script()};
  return context;
}

std::shared_ptr<shell::Runtime> make_runtime(std::unique_ptr<shell::AppBuilder::Config> config,
                                             shell::AppContext context) {
  return std::make_shared<shell::Runtime>(std::move(config), std::move(context));
}

void run(const std::shared_ptr<shell::Runtime>& runtime) {
  static char name[] = "lumivaro_shell_tests";
  static char* argv[] = {name, nullptr};
  const shell::Error error = runtime->run(1, argv);
  std::fprintf(stderr, "FAILED: the shell did not run: %s\n", error.message.c_str());
  std::fflush(stderr);
  std::_Exit(5);
}

void evaluate(shell::Runtime& runtime, const std::string& webview, const QString& script,
              std::function<void(const QVariant&)> done) {
  shell::WebviewRecord* record = runtime.webview_record(webview);
  if (record == nullptr || !record->page) {
    done(QVariant());
    return;
  }
  record->page->runJavaScript(script, QWebEngineScript::MainWorld, std::move(done));
}

std::string json_of(const QVariant& value) {
  return QJsonDocument::fromVariant(QVariantList{value}).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace lumivaro::shell_testing
