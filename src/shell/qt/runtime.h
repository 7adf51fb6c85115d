#pragma once
// The running application: the main-thread queue, the registry of windows and webviews,
// profiles, bridge, tray and services. Internal to the shell.

#include <QPointer>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/context.h"
#include "shell/event_listeners.h"
#include "shell/moments.h"
#include "shell/qt/app_builder.h"
#include "shell/shell.h"

class QApplication;
class QObject;
class QWebEngineProfile;
class QWebEngineView;

namespace shell {

class Bridge;
class DesktopNotifier;
class LocalSchemeHandler;
class QtNativeWebview;
class ShellPage;
class ShellWindow;
class SingleInstance;
class TestAccess;
struct TrayRecord;

struct WebviewRecord {
  std::string label;
  std::string window;
  bool local = true;
  bool fills_window = false;
  // A page element is in full screen: the webview covers its whole window, and the position and
  // size asked for meanwhile are only recorded.
  bool element_fullscreen = false;
  // Main thread only.
  QPointer<QWebEngineView> view;
  QPointer<ShellPage> page;
  QPointer<Bridge> bridge;
  std::shared_ptr<QtNativeWebview> native;
  PhysicalPosition position;
  PhysicalSize size;
};

struct WindowRecord {
  std::string label;
  std::vector<std::string> webviews;  // in the order they were added
  QPointer<ShellWindow> widget;       // main thread only
};

class Runtime : public std::enable_shared_from_this<Runtime> {
 public:
  Runtime(std::unique_ptr<AppBuilder::Config> config, AppContext context);
  ~Runtime();

  Error run(int argc, char** argv);

  // ---- threads
  bool is_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  // Queued to the main thread, in order; false once the loop takes no more work.
  bool post(std::function<void()> task);
  // At once on the main thread, queued from elsewhere.
  bool run_on_main(std::function<void()> task);
  // A request: done at once on the main thread; from elsewhere only queued.
  Status request(std::function<Status()> work);
  // A query: done at once on the main thread; from elsewhere the caller waits for it.
  template <class T>
  Result<T> query(std::function<Result<T>()> work);

  // ---- handles
  ShellHandle handle() { return ShellHandle(shared_from_this()); }
  Window window_handle(std::string label) { return Window(shared_from_this(), std::move(label)); }
  Webview webview_handle(std::string label) { return Webview(shared_from_this(), std::move(label)); }
  TrayIcon tray_handle(std::string id) { return TrayIcon(shared_from_this(), std::move(id)); }
  AutostartManager autostart_handle() { return AutostartManager(shared_from_this()); }

  // ---- registry (any thread)
  bool has_window(std::string_view label) const;
  bool has_webview(std::string_view label) const;
  std::optional<std::string> window_of(std::string_view webview) const;
  std::vector<std::string> webviews_of(std::string_view window) const;
  std::vector<std::string> window_labels() const;

  // ---- main thread only
  ShellWindow* window_widget(std::string_view label) const;
  WebviewRecord* webview_record(std::string_view label);
  Result<Window> create_window_now(const WindowOptions& options);
  Result<Webview> add_webview_now(const std::string& window, WebviewBuilder builder,
                                  std::optional<std::pair<LogicalPosition, LogicalSize>> geometry);
  void destroy_window_now(const std::string& label);
  void raise_window_event(const std::string& label, const WindowEvent& event);
  void deliver_event(std::string_view event, const EventTarget& target, const std::string& payload);
  void on_page_call(const std::string& webview, const QString& command, const QString& args, int call_id);
  // After the window's size changed: the webviews that cover it follow.
  void place_fill_webview(ShellWindow& window);

  // ---- values
  std::unique_ptr<AppBuilder::Config> config;
  AppContext context;
  EventListeners listeners;
  Moments moments;                                                        // kept only for a test access
  std::map<std::string, std::unique_ptr<TrayRecord>, std::less<>> trays;  // main thread only
  std::unique_ptr<DesktopNotifier> notifier;                              // main thread only
  bool autostart_registered = false;
  static constexpr int NO_EXIT_CODE = -2147483647 - 1;
  std::atomic<int> exit_code{NO_EXIT_CODE};
  bool tearing_down = false;  // main thread only
  QWebEngineProfile* local_profile = nullptr;
  QWebEngineProfile* site_profile = nullptr;

 private:
  void create_profiles();
  Status claim_single_instance(const std::vector<std::string>& arguments);
  void start_services();
  void teardown();
  void shell_command(CommandCall& call, const std::string& window);
  void bridge_reply(const std::string& webview, int call_id, bool ok, const std::string& text);
  void allow_element_fullscreen(const std::string& label, QWebEngineView& view, ShellPage& page,
                                NavigationFilter filter);
  // A page element entered or left full screen in the webview.
  void set_element_fullscreen(const std::string& webview, bool on);

  std::thread::id main_thread_;
  QObject* dispatcher_ = nullptr;
  bool accepting_ = false;  // guarded by queue_mutex_
  std::mutex queue_mutex_;

  mutable std::mutex registry_mutex_;
  std::vector<std::unique_ptr<WindowRecord>> windows_;
  std::map<std::string, std::unique_ptr<WebviewRecord>, std::less<>> webviews_;

  std::unique_ptr<SingleInstance> single_instance_;
  LocalSchemeHandler* scheme_handler_ = nullptr;
  std::unique_ptr<TestAccess> test_access_;  // only in a test executable that asked for it
  // What the toolkit gets as its command line: the program's name alone. It keeps references.
  int qt_argc_ = 1;
  std::array<char*, 2> qt_argv_{};
};

template <class T>
Result<T> Runtime::query(std::function<Result<T>()> work) {
  if (is_main_thread()) return work();
  auto promise = std::make_shared<std::promise<Result<T>>>();
  std::future<Result<T>> answer = promise->get_future();
  // The task alone holds the promise: a task dropped unrun breaks it and wakes the caller.
  const bool queued = post([promise = std::move(promise), work = std::move(work)] { promise->set_value(work()); });
  if (!queued) return Error{"the application no longer runs"};
  try {
    return answer.get();
  } catch (const std::future_error&) {
    // The loop ended before the task ran; the task went unrun with its promise.
    return Error{"the application no longer runs"};
  }
}

}  // namespace shell
