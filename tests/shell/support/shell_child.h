#pragma once
// Runs the real shell in a death-test child of GoogleTest. The engine starts once per process
// and the shell ends its process when the loop ends, so each scenario is a process of its own:
// it checks what it sees, prints the verdict to its standard error and exits; the parent test
// matches the verdict there.

#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/context.h"
#include "shell/qt/app_builder.h"
#include "shell/qt/runtime.h"

namespace lumivaro::shell_testing {

// What a child prints when every check held.
inline constexpr char PASSED[] = "shell checks passed";

// The files a scenario serves to its local pages, keyed by "/" + path.
class InMemoryAssets final : public shell::AssetProvider {
 public:
  using Files = std::map<std::string, std::string, std::less<>>;
  explicit InMemoryAssets(Files files) : files_(std::move(files)) {}

  void setup() override {}
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  void iterate(const std::function<void(std::string_view key, std::string_view stored)>& visit) const override;
  std::vector<std::string> content_security_hashes(std::string_view page) const override { return {}; }

 private:
  Files files_;
};

// Checks made on any thread of the child.
class Checks {
 public:
  void expect(bool ok, const std::string& what);
  bool failed() const;
  // The failures, then PASSED when there were none, on the standard error stream.
  void report() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> failures_;
  int count_ = 0;
};

// Points HOME and the XDG folders at a fresh folder of the test run, so that a child touches
// nothing of the user's and no two children share a lock, a socket or a profile.
void isolate_environment();

// Ends the child with a message if it still runs after `seconds`: a hang fails with its cause.
void start_watchdog(int seconds, std::string what);

// A context with the shell's own global object for local pages.
shell::AppContext test_context(InMemoryAssets::Files files, shell::PermissionTables permissions = {});

// The shell's JavaScript bundle of the global object, as the program embeds it.
std::string core_script();

// Builds the application in this process; the test reaches its internals through the result.
std::shared_ptr<shell::Runtime> make_runtime(std::unique_ptr<shell::AppBuilder::Config> config,
                                             shell::AppContext context);

// Runs the loop and ends the process, as the shell does.
[[noreturn]] void run(const std::shared_ptr<shell::Runtime>& runtime);

// Runs a script in the page of a webview (main thread only); done gets its value.
void evaluate(shell::Runtime& runtime, const std::string& webview, const QString& script,
              std::function<void(const QVariant&)> done);

// Text of a JSON value, for messages.
std::string json_of(const QVariant& value);

}  // namespace lumivaro::shell_testing
