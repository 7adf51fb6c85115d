#pragma once
// The engine side of one webview on Qt WebEngine. Internal to the shell.

#include <memory>
#include <string>

#include "shell/native_webview.h"

class QWebEngineView;

namespace shell {

// Made by the runtime right after the view and its page exist; lives as long as the view.
// Connects to the page's signals itself, except NavigationStarting, which the runtime's
// page raises from its navigation check, or before it hands the engine a load of its own
// (main frame only, after the webview's own navigation filter allowed the navigation).
// What the engine decides from page settings rather than by asking (clipboard read,
// autoplay) follows the handlers' answers for the top-level document.
class QtNativeWebview final : public NativeWebview {
 public:
  static std::shared_ptr<QtNativeWebview> attach(QWebEngineView* view);
  ~QtNativeWebview() override;

  // True when a handler cancelled the navigation. One let through is under way from now on;
  // a load of our own only once it has been handed to the engine, whose first change of the
  // address for it is no sign of a commit.
  bool raise_navigation_starting(const std::string& uri, bool is_redirected, bool own_load = false);
  void own_load_handed_over();
  // Raises PermissionRequested; true only when the handlers allowed it.
  bool permission_allowed(const std::string& uri, PermissionKind kind);

  bool set_status_bar_enabled(bool enabled) override;
  bool set_default_context_menus_enabled(bool enabled) override;
  bool add_navigation_starting(std::function<void(NavigationStartingEvent&)> handler) override;
  bool add_content_loading(std::function<void()> handler) override;
  bool add_navigation_completed(std::function<void(const NavigationCompletedEvent&)> handler) override;
  bool add_history_changed(std::function<void()> handler) override;
  bool add_permission_requested(std::function<void(PermissionRequestedEvent&)> handler) override;
  bool execute_script(const std::string& script) override;
  bool navigate_to_string(const std::string& html) override;
  std::optional<bool> can_go_back() override;
  bool go_back() override;
  bool get_cookies(const std::string& uri, CookiesCompleted completed) override;

  struct Impl;

 private:
  explicit QtNativeWebview(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell
