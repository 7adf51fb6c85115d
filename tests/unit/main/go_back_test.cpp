/*
 * Tests go_back_in_webview against a fake shell::NativeWebview. The fake's can_go_back answer is
 * fixed at construction and its history calls are counted. Every other override reports success,
 * except get_cookies, which reports failure.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "main/go_back.h"

namespace lumivaro {
namespace {

// Stands in for the engine, which needs a display: records the history calls only.
class FakeNativeWebview final : public shell::NativeWebview {
 public:
  explicit FakeNativeWebview(std::optional<bool> can_go_back) : can_go_back_(can_go_back) {}

  int can_go_back_calls = 0;
  int go_back_calls = 0;

  bool set_status_bar_enabled(bool) override { return true; }
  bool set_default_context_menus_enabled(bool) override { return true; }
  bool add_navigation_starting(std::function<void(shell::NavigationStartingEvent&)>) override { return true; }
  bool add_content_loading(std::function<void()>) override { return true; }
  bool add_navigation_completed(std::function<void(const shell::NavigationCompletedEvent&)>) override { return true; }
  bool add_history_changed(std::function<void()>) override { return true; }
  bool add_permission_requested(std::function<void(shell::PermissionRequestedEvent&)>) override { return true; }
  bool execute_script(const std::string&) override { return true; }
  bool navigate_to_string(const std::string&) override { return true; }
  // Returns the answer given at construction. The third case shows that go_back_in_webview treats
  // an empty optional like false.
  std::optional<bool> can_go_back() override {
    ++can_go_back_calls;
    return can_go_back_;
  }
  // Returns failure, and the expected count of one shows the failed step back is not retried.
  bool go_back() override {
    ++go_back_calls;
    return false;  // a failed step back is dropped
  }
  bool get_cookies(const std::string&, shell::CookiesCompleted) override { return false; }

 private:
  std::optional<bool> can_go_back_;
};

TEST(GoBackInWebview, StepsBackOnlyWhenTheWebviewSaysItCan) {
  struct Case {
    std::optional<bool> can_go_back;
    int go_back_calls;
  };
  // The webview is asked exactly once per call, and go_back runs only on a true answer: {true,1},
  // {false,0}, {nullopt,0}.
  for (const Case c : {Case{true, 1}, Case{false, 0}, Case{std::nullopt, 0}}) {
    auto webview = std::make_shared<FakeNativeWebview>(c.can_go_back);
    go_back_in_webview(webview);
    EXPECT_EQ(webview->can_go_back_calls, 1);
    EXPECT_EQ(webview->go_back_calls, c.go_back_calls) << c.can_go_back.value_or(false);
  }
}

// Passes if a null webview returns without crashing.
TEST(GoBackInWebview, NoEngineObjectsIsNothingToDo) { go_back_in_webview(nullptr); }

}  // namespace
}  // namespace lumivaro
