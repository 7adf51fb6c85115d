#include "support/fake_native_webview.h"

#include <utility>

namespace lumivaro::testing {

bool FakeNativeWebview::set_status_bar_enabled(bool enabled) {
  if (refuse_settings) return false;
  status_bar_enabled = enabled;
  return true;
}

bool FakeNativeWebview::set_default_context_menus_enabled(bool enabled) {
  if (refuse_settings) return false;
  default_context_menus_enabled = enabled;
  return true;
}

bool FakeNativeWebview::add_navigation_starting(std::function<void(shell::NavigationStartingEvent&)> handler) {
  navigation_starting_.push_back(std::move(handler));
  return true;
}

bool FakeNativeWebview::add_content_loading(std::function<void()> handler) {
  content_loading_.push_back(std::move(handler));
  return true;
}

bool FakeNativeWebview::add_navigation_completed(std::function<void(const shell::NavigationCompletedEvent&)> handler) {
  navigation_completed_.push_back(std::move(handler));
  return true;
}

bool FakeNativeWebview::add_history_changed(std::function<void()> handler) {
  history_changed_.push_back(std::move(handler));
  return true;
}

bool FakeNativeWebview::add_permission_requested(std::function<void(shell::PermissionRequestedEvent&)> handler) {
  permission_requested_.push_back(std::move(handler));
  return true;
}

bool FakeNativeWebview::execute_script(const std::string& script) {
  executed_scripts.push_back(script);
  return true;
}

bool FakeNativeWebview::navigate_to_string(const std::string& html) {
  navigated_html.push_back(html);
  return true;
}

std::optional<bool> FakeNativeWebview::can_go_back() { return can_go_back_answer; }

bool FakeNativeWebview::go_back() {
  ++go_back_calls;
  return go_back_answer;
}

bool FakeNativeWebview::get_cookies(const std::string& uri, shell::CookiesCompleted completed) {
  cookie_requests.push_back(uri);
  completed(cookies_answer);
  return true;
}

bool FakeNativeWebview::raise_navigation_starting(const std::string& uri, bool is_redirected) {
  shell::NavigationStartingEvent event{uri, is_redirected, false};
  for (auto& handler : navigation_starting_) handler(event);
  return event.cancel;
}

void FakeNativeWebview::raise_content_loading() {
  for (auto& handler : content_loading_) handler();
}

void FakeNativeWebview::raise_navigation_completed(bool is_success, shell::WebErrorStatus status) {
  const shell::NavigationCompletedEvent event{is_success, status};
  for (auto& handler : navigation_completed_) handler(event);
}

void FakeNativeWebview::raise_history_changed() {
  for (auto& handler : history_changed_) handler();
}

shell::PermissionState FakeNativeWebview::raise_permission_requested(const std::string& uri,
                                                                     shell::PermissionKind kind) {
  shell::PermissionRequestedEvent event{uri, kind, shell::PermissionState::Default};
  for (auto& handler : permission_requested_) handler(event);
  return event.state;
}

void FakeNativeWebview::drop_handlers() {
  navigation_starting_.clear();
  content_loading_.clear();
  navigation_completed_.clear();
  history_changed_.clear();
  permission_requested_.clear();
}

}  // namespace lumivaro::testing
