#pragma once
// What a test executable may see and do in the running application, and nothing more.
// Its main calls TestAccess::on_started before the program's entry runs; the shipped program
// never does, and then no TestAccess is ever made. Qt-free.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/geometry.h"
#include "shell/moments.h"
#include "shell/native_webview.h"
#include "shell/result.h"

namespace shell {

class Runtime;

class TestAccess {
 public:
  struct WebviewState {
    std::string label;
    PhysicalPosition position;  // inside its window
    PhysicalSize size;
    std::string url;  // fully encoded; empty before the first navigation
    std::string title;
    std::int64_t renderer_pid = 0;  // 0 while the page has no renderer
  };

  struct WindowState {
    std::string label;
    bool visible = false;
    bool minimized = false;
    bool fullscreen = false;
    bool maximized = false;
    bool active = false;
    PhysicalPosition position;  // on the screen
    PhysicalSize size;
    double scale = 1.0;                  // physical pixels per logical pixel
    std::vector<WebviewState> webviews;  // in the order they were added
  };

  struct MenuItemState {
    std::string id;
    std::string label;
    bool enabled = false;
  };

  struct TrayState {
    std::string tooltip;
    std::uint32_t icon_width = 0;
    std::uint32_t icon_height = 0;
    std::vector<MenuItemState> menu;  // in menu order
  };

  struct HandOver {
    std::vector<std::string> arguments;
    std::string working_folder;
    std::string activation_token;
  };

  // As the desktop reports them.
  enum class TrayClick { Click, DoubleClick, RightClick, MiddleClick };

  // The hook runs once, on the main thread, when the application, its services and its web
  // profiles exist and before the program's setup runs. What it returns is kept until the
  // application ends and released first then, while everything the calls below reach still exists.
  using StartedHook = std::function<std::shared_ptr<void>(TestAccess&)>;
  // Call before the program's entry runs. The call's instant stands for the program's start: the
  // entry reads its own start instant after it.
  static void on_started(StartedHook hook);

  ~TestAccess();
  TestAccess(const TestAccess&) = delete;
  TestAccess& operator=(const TestAccess&) = delete;

  // Everything below: main thread only, from the hook on, for as long as its result is kept.

  std::vector<WindowState> windows() const;  // in the order they were made
  std::optional<TrayState> tray() const;     // the first tray icon, if there is one

  // Runs the script in the webview's top-level document, in the page's own world; done gets the
  // script's value as JSON text ("null" also for undefined and what JSON cannot hold), later, at
  // most once.
  Status run_script(std::string_view webview, const std::string& script, std::function<void(std::string)> done);
  // On the first tray icon, at the pointer's position.
  Status activate_tray(TrayClick kind);
  // Chosen after the caller returns, since choosing may end the program.
  Status choose_menu_item(const std::string& id);
  // Asked after the caller returns, as if the desktop asked.
  Status close_window(std::string_view label);
  // The webview's own cookie query, as its handlers make it.
  Status get_cookies(std::string_view webview, const std::string& uri, CookiesCompleted done);
  // Each later second launch's hand-over, before the program's own handler gets it.
  void on_hand_over(std::function<void(const HandOver&)> observer);

  // On CLOCK_MONOTONIC: when on_started was called.
  std::int64_t started_ns() const;
  // What the shell did since before set-up, oldest first, each as it happened, on whichever
  // thread: "setup-began" and "setup-ended"; a window's "window-created", "shown", "hidden"
  // (detail "spontaneous" when the window system did it) and "closed"; "show-asked",
  // "hide-asked", "focus-asked" and "close-asked" when a window request is made, before it is
  // carried out; "emit-asked" (label the event, detail the payload) when the program emits and
  // "delivered" (reached: the webviews with a listener) when the shell hands it to the pages;
  // a webview's "load" (its first address) and "page-load-started" and "page-load-finished"
  // (detail the address) as the shell reports them; "command" (label the webview, detail the
  // name) for each command call of a local page.
  std::vector<Moment> moments() const;

 private:
  friend class Runtime;
  explicit TestAccess(Runtime& runtime);
  // A TestAccess that has run the hook, or none when no hook was set.
  static std::unique_ptr<TestAccess> start(Runtime& runtime);
  void hand_over(const HandOver& launch) const;

  Runtime& runtime_;
  std::vector<std::function<void(const HandOver&)>> hand_over_observers_;
  std::shared_ptr<void> kept_;
};

}  // namespace shell
