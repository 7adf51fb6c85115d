#pragma once
// Stands in for the engine's webview, which needs a display: records what the client asks of
// it and lets a test raise the engine's events.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/native_webview.h"

namespace lumivaro::testing {

class FakeNativeWebview : public shell::NativeWebview {
 public:
  bool set_status_bar_enabled(bool enabled) override;
  bool set_default_context_menus_enabled(bool enabled) override;

  bool add_navigation_starting(std::function<void(shell::NavigationStartingEvent&)> handler) override;
  bool add_content_loading(std::function<void()> handler) override;
  bool add_navigation_completed(std::function<void(const shell::NavigationCompletedEvent&)> handler) override;
  bool add_history_changed(std::function<void()> handler) override;
  bool add_permission_requested(std::function<void(shell::PermissionRequestedEvent&)> handler) override;

  bool execute_script(const std::string& script) override;
  bool navigate_to_string(const std::string& html) override;
  std::optional<bool> can_go_back() override;
  bool go_back() override;
  bool get_cookies(const std::string& uri, shell::CookiesCompleted completed) override;

  // Raising an event runs every handler registered for it, in order.
  // Returns whether a handler cancelled the navigation.
  bool raise_navigation_starting(const std::string& uri, bool is_redirected = false);
  void raise_content_loading();
  void raise_navigation_completed(bool is_success, shell::WebErrorStatus status);
  void raise_history_changed();
  shell::PermissionState raise_permission_requested(const std::string& uri, shell::PermissionKind kind);

  // The handlers hold this webview, as the engine's do; the shell drops them when the
  // view ends, and a test does the same here.
  void drop_handlers();

  std::optional<bool> status_bar_enabled;
  std::optional<bool> default_context_menus_enabled;
  std::vector<std::string> executed_scripts;
  std::vector<std::string> navigated_html;
  int go_back_calls = 0;
  std::vector<std::string> cookie_requests;

  // What the engine answers.
  std::optional<bool> can_go_back_answer = false;  // none: the read fails
  bool go_back_answer = true;
  std::optional<std::vector<shell::Cookie>> cookies_answer;  // none: the store cannot be read
  bool refuse_settings = false;

 private:
  std::vector<std::function<void(shell::NavigationStartingEvent&)>> navigation_starting_;
  std::vector<std::function<void()>> content_loading_;
  std::vector<std::function<void(const shell::NavigationCompletedEvent&)>> navigation_completed_;
  std::vector<std::function<void()>> history_changed_;
  std::vector<std::function<void(shell::PermissionRequestedEvent&)>> permission_requested_;
};

}  // namespace lumivaro::testing
