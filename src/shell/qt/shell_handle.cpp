// The application handle: what any thread may ask of the running application.
#include <QCoreApplication>
#include <cstdlib>
#include <system_error>

#include "shell/qt/desktop_notifier.h"
#include "shell/qt/runtime.h"
#include "shell/qt/tray.h"

namespace shell {

namespace {

// Only an absolute value counts: an unset, empty or relative value gives nullopt, so the caller
// falls through to its next choice.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value != '/') return std::nullopt;
  return std::filesystem::path(value);
}

// XDG_DATA_HOME comes first, else HOME/.local/share; with HOME=/home/u and no XDG_DATA_HOME this
// gives /home/u/.local/share. It is an error when neither is absolute.
Result<std::filesystem::path> data_home() {
  if (auto xdg = absolute_env("XDG_DATA_HOME")) return *xdg;
  if (auto home = absolute_env("HOME")) return *home / ".local" / "share";
  return Error{"neither XDG_DATA_HOME nor HOME names a folder"};
}

}  // namespace

// A handle is made only for a label the registry holds at the time of the check.
std::optional<Window> ShellHandle::get_window(std::string_view label) const {
  if (!runtime_->has_window(label)) return std::nullopt;
  return runtime_->window_handle(std::string(label));
}

std::optional<Webview> ShellHandle::get_webview(std::string_view label) const {
  if (!runtime_->has_webview(label)) return std::nullopt;
  return runtime_->webview_handle(std::string(label));
}

// A query: from another thread the caller blocks until the main thread has made the window, or
// gets an error if the loop ends first. The task keeps its own copy of the runtime pointer while
// it is queued.
Result<Window> ShellHandle::create_window(WindowOptions options) const {
  auto runtime = runtime_;
  return runtime_->query<Window>(
      [runtime, options = std::move(options)]() -> Result<Window> { return runtime->create_window_now(options); });
}

Result<WindowWithWebview> ShellHandle::create_window_with_webview(WindowOptions options, WebviewBuilder webview) const {
  auto runtime = runtime_;
  return runtime_->query<WindowWithWebview>(
      [runtime, options = std::move(options), webview = std::move(webview)]() mutable -> Result<WindowWithWebview> {
        // The webview is in place before the window is first shown.
        const bool visible = options.visible;
        options.visible = false;
        Result<Window> window = runtime->create_window_now(options);
        if (!window) return window.error();
        Result<Webview> view = runtime->add_webview_now(options.label, std::move(webview), std::nullopt);
        // A failed webview removes the window just made, so no empty window is left registered.
        if (!view) {
          runtime->destroy_window_now(options.label);
          return view.error();
        }
        // Focus is asked for only when the window is shown, and its result is ignored.
        if (visible) {
          if (Status shown = window->show(); !shown) return shown.error();
          if (options.focused) (void)window->set_focus();
        }
        return WindowWithWebview{std::move(window).value(), std::move(view).value()};
      });
}

Result<TrayIcon> ShellHandle::create_tray_icon(TrayIconOptions options) const {
  auto runtime = runtime_;
  return runtime_->query<TrayIcon>(
      [runtime, options = std::move(options)]() mutable { return create_tray_now(*runtime, std::move(options)); });
}

// An empty task is refused rather than queued. The result is also false once the runtime takes no
// more work.
bool ShellHandle::run_on_main_thread(std::function<void()> task) const {
  if (!task) return false;
  return runtime_->run_on_main(std::move(task));
}

bool ShellHandle::is_main_thread() const { return runtime_->is_main_thread(); }

Status ShellHandle::emit(std::string_view event, std::string json_payload) const {
  return emit_to(EventTarget::any(), event, std::move(json_payload));
}

// The name is checked on the caller's thread, so a bad name fails at once. Delivery is a request,
// so from another thread a success only says it was queued.
Status ShellHandle::emit_to(const EventTarget& target, std::string_view event, std::string json_payload) const {
  if (!is_valid_event_name(event)) return Error{"invalid event name \"" + std::string(event) + "\""};
  runtime_->moments.record("emit-asked", event, json_payload);
  auto runtime = runtime_;
  return runtime_->request([runtime, target, name = std::string(event), payload = std::move(json_payload)]() -> Status {
    runtime->deliver_event(name, target, payload);
    return {};
  });
}

Status ShellHandle::show_desktop_notification(DesktopNotification notification, std::function<void()> on_click) const {
  auto runtime = runtime_;
  return runtime_->request(
      [runtime, notification = std::move(notification), on_click = std::move(on_click)]() mutable -> Status {
        // The notifier is made on first use, on the main thread. If making it fails, each later
        // call tries again.
        if (!runtime->notifier) runtime->notifier = DesktopNotifier::create();
        if (!runtime->notifier) return Error{"desktop notifications are not available"};
        return runtime->notifier->show(notification, std::move(on_click));
      });
}

// Present only when the Autostart service was asked for when the runtime started.
std::optional<AutostartManager> ShellHandle::autostart() const {
  if (!runtime_->autostart_registered) return std::nullopt;
  return runtime_->autostart_handle();
}

// The data home joined with the identifier, such as /home/u/.local/share/<identifier>.
Result<std::filesystem::path> ShellHandle::app_data_dir() const {
  Result<std::filesystem::path> base = data_home();
  if (!base) return base.error();
  return base.value() / runtime_->context.config.identifier;
}

std::filesystem::path ShellHandle::temp_dir() const {
  // Only an absolute value counts, as for every XDG base folder.
  if (const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR"); runtime_dir != nullptr && *runtime_dir == '/') {
    return runtime_dir;
  }
  // When the system temp folder cannot be found, /tmp is used.
  std::error_code error;
  std::filesystem::path system = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : system;
}

Result<std::filesystem::path> ShellHandle::user_applications_dir() const {
  Result<std::filesystem::path> base = data_home();
  if (!base) return base.error();
  return base.value() / "applications";
}

std::optional<Image> ShellHandle::default_window_icon() const { return runtime_->context.default_window_icon; }

std::string ShellHandle::identifier() const { return runtime_->context.config.identifier; }

// The code is stored first, and Runtime::run returns it whatever ends the loop. The session-end
// path sets 0 only when no code was stored.
void ShellHandle::exit(int code) const {
  runtime_->exit_code.store(code);
  (void)runtime_->run_on_main([code] { QCoreApplication::exit(code); });
}

}  // namespace shell
