// The script bridge in the real engine: a local page reaches the application's commands and the
// shell commands its webview is granted, and is refused the others; a remote page has no bridge.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/shell_child.h"

namespace {

using namespace lumivaro::shell_testing;

constexpr char PAGE[] = R"(<!doctype html><meta charset="utf-8"><title>bridge</title><script>
async function outcome(command, args) {
  try {
    return { ok: true, value: await __SHELL__.invoke(command, args) };
  } catch (e) {
    return { ok: false, error: String(e) };
  }
}
(async () => {
  const seen = { webview: __SHELL__.webview.current().label };
  seen.app = await outcome('echo', { text: 'لومیوا "quoted"' });
  seen.granted = await outcome('window.is_visible');
  seen.ungranted = await outcome('window.minimize');
  seen.unknown_app = await outcome('no_such_command');
  seen.unknown_shell = await outcome('window.no_such_command');
  await __SHELL__.invoke('report', seen);
})();
</script>)";

// What a remote page can find of the bridge.
constexpr char REMOTE_LOOK[] =
    "[document.readyState, typeof qt, typeof window.__SHELL__, typeof QWebChannel, typeof window.__SHELL_LABELS__]";

shell::PermissionTables grants() {
  shell::Grant granted;
  granted.context = shell::ExecutionContext::Local;
  granted.webviews = {*shell::LabelPattern::compile("granted")};
  shell::PermissionTables tables;
  tables.commands = {shell::ResolvedCommand{"window.is_visible", {granted}, {}}};
  return tables;
}

std::string outcome_text(const QJsonObject& outcome) {
  return QJsonDocument(outcome).toJson(QJsonDocument::Compact).toStdString();
}

void check_report(const QJsonObject& seen, Checks& checks) {
  const QString webview = seen.value("webview").toString();
  const std::string name = webview.toStdString();
  const QJsonObject app = seen.value("app").toObject();
  const QString echoed = app.value("value").toObject().value("text").toString();
  checks.expect(app.value("ok").toBool() && echoed == QString::fromUtf8("لومیوا \"quoted\""),
                name + ": the application's command answered " + outcome_text(app));
  if (webview == "granted") {
    const QJsonObject granted = seen.value("granted").toObject();
    checks.expect(granted.value("ok").toBool() && granted.value("value").toBool(),
                  name + ": its granted command answered " + outcome_text(granted));
  }

  const QString place = "on window \"w\", webview \"" + webview + "\"";
  std::vector<std::pair<QString, QString>> refusals = {
      {"ungranted", "window.minimize not allowed " + place},
      {"unknown_app", "Command no_such_command not found"},
      {"unknown_shell", "window.no_such_command not allowed " + place},
  };
  if (webview != "granted") refusals.emplace_back("granted", "window.is_visible not allowed " + place);
  for (const auto& [key, message] : refusals) {
    const QJsonObject outcome = seen.value(key).toObject();
    checks.expect(!outcome.value("ok").toBool(true) && outcome.value("error").toString() == message,
                  name + ": " + key.toStdString() + " answered " + outcome_text(outcome) + ", not the refusal " +
                      message.toStdString());
  }
}

void bridge_scenario() {
  isolate_environment();
  start_watchdog(60, "the bridge scenario");
  auto checks = std::make_shared<Checks>();
  auto config = std::make_unique<shell::AppBuilder::Config>();
  auto runtime_slot = std::make_shared<shell::Runtime*>(nullptr);
  auto reported = std::make_shared<std::set<std::string>>();
  auto remote_ready = std::make_shared<bool>(false);
  auto handler_calls = std::make_shared<int>(0);

  // Ends the scenario once both local pages reported and the remote page was looked at.
  auto finish_if_done = [checks, reported, remote_ready, handler_calls](const shell::ShellHandle& handle) {
    if (reported->size() < 2 || !*remote_ready) return;
    // Each local page's echo, unknown command and report; the shell's own refusals never reach it.
    checks->expect(*handler_calls == 6,
                   "the application's handler saw " + std::to_string(*handler_calls) + " calls, not 6");
    checks->report();
    handle.exit(checks->failed() ? 1 : 0);
  };

  config->command_handler = [checks, reported, handler_calls, finish_if_done](shell::CommandCall& call) {
    ++*handler_calls;
    if (call.name() == "echo") {
      call.resolve(call.args_json());
      return true;
    }
    if (call.name() != "report") return false;
    const QJsonObject seen = QJsonDocument::fromJson(QByteArray::fromStdString(call.args_json())).object();
    check_report(seen, *checks);
    reported->insert(seen.value("webview").toString().toStdString());
    call.resolve("null");
    finish_if_done(call.handle());
    return true;
  };

  config->setup = [checks, runtime_slot, remote_ready,
                   finish_if_done](const shell::ShellHandle& handle) -> shell::Status {
    shell::WindowOptions options;
    options.label = "w";
    auto window = handle.create_window(options);
    if (!window) return window.error();
    for (const char* label : {"granted", "plain"}) {
      auto added = window->add_child(shell::WebviewBuilder::local(label, "index.html"), {0, 0}, {400, 300});
      if (!added) return added.error();
    }
    auto remote_url = shell::Url::parse("data:text/html;charset=utf-8,%3Ctitle%3Eremote%3C%2Ftitle%3E");
    if (!remote_url) return shell::Error{"the remote page's address does not parse"};
    shell::WebviewBuilder remote = shell::WebviewBuilder::remote("remote", *remote_url);
    remote.on_page_load([checks, runtime_slot, remote_ready, finish_if_done](const shell::Webview& webview,
                                                                             const shell::PageLoadEvent& event) {
      if (event.kind != shell::PageLoadEvent::Kind::Finished || *remote_ready) return;
      const shell::ShellHandle handle = webview.handle();
      evaluate(**runtime_slot, "remote", REMOTE_LOOK,
               [checks, remote_ready, finish_if_done, handle](const QVariant& value) {
                 const std::string seen = json_of(value);
                 checks->expect(seen == R"([["complete","undefined","undefined","undefined","undefined"]])",
                                "the remote page found " + seen + " of the bridge");
                 *remote_ready = true;
                 finish_if_done(handle);
               });
    });
    auto added = window->add_child(std::move(remote), {0, 300}, {400, 300});
    if (!added) return added.error();
    return {};
  };
  std::shared_ptr<shell::Runtime> runtime =
      make_runtime(std::move(config), test_context({{"/index.html", PAGE}}, grants()));
  *runtime_slot = runtime.get();
  run(runtime);
}

TEST(Bridge, LocalPagesGetTheirGrantsAndTheApplicationsCommandsAndRemotePagesNoBridge) {
  EXPECT_EXIT(bridge_scenario(), ::testing::ExitedWithCode(0), PASSED);
}

}  // namespace
