#pragma once
// The desktop webview application shell: event loop, windows holding webviews, the script
// bridge, tray, services. Usable from any thread through ShellHandle; window and webview
// work always happens on the main thread. A request made on the main thread is carried out
// inside the call; made elsewhere it is queued in order, and its Status only says whether
// it could be queued. Queries (sizes, states) made elsewhere wait for the main thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"
#include "shell/geometry.h"
#include "shell/native_webview.h"
#include "shell/result.h"
#include "shell/url.h"

namespace shell {

class Runtime;
class ShellHandle;
class Window;
class Webview;

// ---- events to pages --------------------------------------------------------------

enum class TargetKind { Any, AnyLabel, Window, Webview };

struct EventTarget {
  TargetKind kind = TargetKind::Any;
  std::string label;

  static EventTarget any() { return {}; }
  static EventTarget any_label(std::string label) { return {TargetKind::AnyLabel, std::move(label)}; }
  static EventTarget window(std::string label) { return {TargetKind::Window, std::move(label)}; }
  static EventTarget webview(std::string label) { return {TargetKind::Webview, std::move(label)}; }
};

// Letters, digits, "-", "/", ":" and "_", at least one.
bool is_valid_event_name(std::string_view name);

// ---- windows and webviews ---------------------------------------------------------

enum class Theme { System, Light, Dark };

struct WindowOptions {
  std::string label;
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<double> min_inner_width;
  std::optional<double> min_inner_height;
  bool resizable = true;
  bool decorations = true;
  bool fullscreen = false;  // borderless, on the window's monitor
  bool visible = true;
  bool focused = true;
  std::optional<Rgba> background;
  Theme theme = Theme::System;
  bool center = false;
  bool skip_taskbar = false;
};

struct PageLoadEvent {
  enum class Kind { Started, Finished };
  Kind kind = Kind::Started;
  std::string url;
};

// Whether the user asked for a request: the engine's user activation was on it, and it came
// from input to the webview's top-level document itself, not to a frame inside it.
struct NewWindowFeatures {
  std::optional<LogicalSize> size;
  std::optional<LogicalPosition> position;
  std::string opener;  // label of the webview that asked
  bool user_activation = false;
};

// A top-level navigation that the navigation filter refused, once the shell knows whether the
// user asked for it (as for new windows).
struct RefusedNavigation {
  Url address;
  bool user_activation = false;
};

enum class NewWindowResponse { Deny };

using NavigationFilter = std::function<bool(const Url&)>;
using NewWindowHandler = std::function<NewWindowResponse(Url, const NewWindowFeatures&)>;
using RefusedNavigationHandler = std::function<void(const RefusedNavigation&)>;
using PageLoadHandler = std::function<void(const Webview&, const PageLoadEvent&)>;

struct InitializationScript {
  std::string source;
  bool main_frame_only = true;
};

class WebviewBuilder {
 public:
  // A page of the application's assets, served from the local page scheme ("bar.html").
  static WebviewBuilder local(std::string label, std::string path);
  static WebviewBuilder remote(std::string label, Url url);

  WebviewBuilder& background(Rgba color);
  WebviewBuilder& user_agent(std::string agent);
  WebviewBuilder& initialization_script(std::string source, bool main_frame_only);
  WebviewBuilder& navigation_filter(NavigationFilter filter);
  WebviewBuilder& new_window_handler(NewWindowHandler handler);
  // Called on the main thread, after the filter's answer, for each navigation it refused.
  WebviewBuilder& refused_navigation_handler(RefusedNavigationHandler handler);
  WebviewBuilder& on_page_load(PageLoadHandler handler);

  std::string label;
  bool is_local = true;
  std::string local_path;
  std::optional<Url> remote_url;
  std::optional<Rgba> background_color;
  std::optional<std::string> agent;
  std::vector<InitializationScript> scripts;
  NavigationFilter filter;
  NewWindowHandler new_window;
  RefusedNavigationHandler refused_navigation;
  PageLoadHandler page_load;
};

class Webview {
 public:
  const std::string& label() const { return label_; }
  ShellHandle handle() const;
  // The window that holds this webview.
  std::optional<Window> window() const;
  Status set_position(PhysicalPosition position) const;
  Status set_size(PhysicalSize size) const;
  // Raises NavigationStarting first, as the engine's own navigations do, and loads nothing
  // when a handler cancels it; the navigation filter sees it as any other.
  Status navigate(const Url& url) const;
  // Hands the task the engine's objects on the main thread (at once when called there).
  // False when it could not be delivered; the task is then released unrun.
  bool run_on_native_webview(NativeWebviewTask task) const;

 private:
  friend class Runtime;
  Webview(std::shared_ptr<Runtime> runtime, std::string label);
  std::shared_ptr<Runtime> runtime_;
  std::string label_;
};

class Window {
 public:
  const std::string& label() const { return label_; }
  ShellHandle handle() const;
  Status show() const;
  Status hide() const;
  Status minimize() const;
  Status unminimize() const;
  Status set_focus() const;
  Status close() const;  // raises CloseRequested, which a handler may prevent
  Status set_fullscreen(bool fullscreen) const;
  Status start_dragging() const;
  Status toggle_maximize() const;
  Result<bool> is_fullscreen() const;
  Result<bool> is_visible() const;
  Result<PhysicalSize> inner_size() const;
  Result<double> scale_factor() const;
  std::vector<std::string> webview_labels() const;
  Result<Webview> add_child(WebviewBuilder builder, LogicalPosition position, LogicalSize size) const;

 private:
  friend class Runtime;
  Window(std::shared_ptr<Runtime> runtime, std::string label);
  std::shared_ptr<Runtime> runtime_;
  std::string label_;
};

struct WindowWithWebview {
  Window window;
  Webview webview;
};

struct WindowEvent {
  enum class Kind { Resized, CloseRequested, ScaleFactorChanged, Other };
  Kind kind = Kind::Other;
  PhysicalSize size;                    // Resized, ScaleFactorChanged
  double scale_factor = 1.0;            // ScaleFactorChanged
  std::function<void()> prevent_close;  // CloseRequested
};

// ---- commands from pages ----------------------------------------------------------

class CommandCall {
 public:
  using Responder = std::function<void(bool ok, std::string json_or_message)>;
  CommandCall(std::string name, std::string args_json, Webview webview, Responder responder);

  const std::string& name() const { return name_; }
  const std::string& args_json() const { return args_json_; }
  const Webview& webview() const { return webview_; }
  ShellHandle handle() const;
  void resolve(std::string json);
  void reject(std::string message);

 private:
  std::string name_;
  std::string args_json_;
  Webview webview_;
  Responder responder_;
};

// True when it answered the call; false leaves the call to the shell.
using CommandHandler = std::function<bool(CommandCall&)>;

// ---- tray -------------------------------------------------------------------------

struct MenuEvent {
  std::string id;
};

enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  std::string id;
  MouseButton button = MouseButton::Left;
  MouseButtonState button_state = MouseButtonState::Up;
  PhysicalPosition position;
};

class MenuItem {
 public:
  static Result<MenuItem> create(const ShellHandle& handle, std::string id, std::string label, bool enabled,
                                 const std::optional<std::string>& accelerator);
  const std::string& id() const;
  struct Data;
  std::shared_ptr<Data> data;
};

class Menu {
 public:
  static Result<Menu> create(const ShellHandle& handle);
  Status append(const MenuItem& item) const;
  struct Data;
  std::shared_ptr<Data> data;
};

class TrayIcon {
 public:
  const std::string& id() const { return id_; }
  ShellHandle handle() const;

 private:
  friend class Runtime;
  TrayIcon(std::shared_ptr<Runtime> runtime, std::string id);
  std::shared_ptr<Runtime> runtime_;
  std::string id_;
};

struct TrayIconOptions {
  std::string id;
  Image icon;
  std::string tooltip;
  std::optional<Menu> menu;
  bool menu_on_left_click = true;
  std::function<void(const ShellHandle&, const MenuEvent&)> on_menu_event;
  std::function<void(const TrayIcon&, const TrayIconEvent&)> on_tray_icon_event;
};

// ---- services ---------------------------------------------------------------------

using SecondInstanceCallback =
    std::function<void(const ShellHandle&, std::vector<std::string> arguments, std::string working_folder)>;

// Start at login: an XDG autostart entry named after the package.
class AutostartManager {
 public:
  Status enable() const;
  Status disable() const;
  Result<bool> is_enabled() const;

 private:
  friend class Runtime;
  explicit AutostartManager(std::shared_ptr<Runtime> runtime);
  std::shared_ptr<Runtime> runtime_;
};

// A desktop notification; text is plain (escaped where the server reads markup).
struct DesktopNotification {
  std::string app_name;
  std::optional<std::string> desktop_entry;  // the sender's identity, when it has one
  std::string summary;
  std::string body;
  std::string image_path;
  std::string click_label;  // the label of its click action, in the program's own language
};

// ---- the handle -------------------------------------------------------------------

class ShellHandle {
 public:
  ShellHandle clone() const { return *this; }

  std::optional<Window> get_window(std::string_view label) const;
  std::optional<Webview> get_webview(std::string_view label) const;
  Result<Window> create_window(WindowOptions options) const;
  Result<WindowWithWebview> create_window_with_webview(WindowOptions options, WebviewBuilder webview) const;
  Result<TrayIcon> create_tray_icon(TrayIconOptions options) const;

  // False when the loop no longer takes tasks; the task is then released unrun.
  bool run_on_main_thread(std::function<void()> task) const;
  bool is_main_thread() const;

  Status emit(std::string_view event, std::string json_payload) const;
  Status emit_to(const EventTarget& target, std::string_view event, std::string json_payload) const;

  // Shows it on the desktop; on_click runs on the main thread at each activation.
  Status show_desktop_notification(DesktopNotification notification, std::function<void()> on_click) const;

  std::optional<AutostartManager> autostart() const;
  Result<std::filesystem::path> app_data_dir() const;
  // The per-user temporary folder.
  std::filesystem::path temp_dir() const;
  // Where the desktop's application entries live.
  Result<std::filesystem::path> user_applications_dir() const;
  std::optional<Image> default_window_icon() const;
  std::string identifier() const;

  // Ends the loop, runs the exit hooks and ends the process with the code.
  void exit(int code) const;

 private:
  friend class Runtime;
  explicit ShellHandle(std::shared_ptr<Runtime> runtime) : runtime_(std::move(runtime)) {}
  std::shared_ptr<Runtime> runtime_;
};

// ---- building and running ---------------------------------------------------------

class AppBuilder {
 public:
  AppBuilder();
  ~AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;
  AppBuilder& operator=(AppBuilder&&) noexcept;

  // Services start in the order they are added.
  AppBuilder& single_instance(SecondInstanceCallback callback);
  AppBuilder& autostart(std::vector<std::string> launch_arguments);
  AppBuilder& page_notifications();

  AppBuilder& invoke_handler(CommandHandler handler);
  AppBuilder& on_window_event(std::function<void(const Window&, const WindowEvent&)> handler);
  AppBuilder& setup(std::function<Status(const ShellHandle&)> hook);
  // Where a build fails inside the platform (no display, say) and run cannot return, this gets
  // the cause and must end the process; without one, the cause goes to stderr and the status is 1.
  AppBuilder& on_build_failure(std::function<void(const Error&)> handler);

  // Builds the application on the calling thread, which must be the process's main
  // thread, and runs its loop; the process then ends with the code asked for. A launch that
  // finds a running copy hands over to it and exits 0 before anything of the application
  // exists. Returns only when the build fails. The toolkit gets the program's name alone:
  // its own options in argv have no effect.
  Error run(AppContext context, int argc, char** argv);

  struct Config;

 private:
  std::unique_ptr<Config> config_;
};

}  // namespace shell
