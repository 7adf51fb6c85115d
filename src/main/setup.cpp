#include "main/setup.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "context/identity.h"
#include "main/autostart_once.h"
#include "main/detached_thread.h"
#include "main/main_window.h"
#include "main/navigation_routes.h"
#include "main/reveal.h"
#include "main/site.h"
#include "main/site_address.h"
#include "main/tray.h"
#include "main/warm_up.h"
#include "notify/poller.h"
#include "shell/fatal.h"
#include "win/nav_feedback.h"
#include "win/site_webview.h"

namespace lumivaro {
namespace {

shell::WindowOptions splash_window_options() {
  shell::WindowOptions options;
  options.label = "splash";
  options.title = std::string(PRODUCT_NAME);
  options.inner_size = SPLASH_SIZE;
  options.resizable = false;
  options.decorations = false;
  options.skip_taskbar = false;
  options.background = BACKGROUND_COLOR;
  options.center = true;
  return options;
}

shell::WindowOptions main_window_options() {
  shell::WindowOptions options;
  options.label = "main";
  options.title = std::string(PRODUCT_NAME);
  options.inner_size = MAIN_SIZE;
  options.min_inner_width = MAIN_MIN_WIDTH;
  options.min_inner_height = MAIN_MIN_HEIGHT;
  options.decorations = false;
  options.fullscreen = true;
  options.visible = false;
  options.background = BACKGROUND_COLOR;
  options.theme = shell::Theme::Dark;
  options.center = true;
  return options;
}

shell::WebviewBuilder site_webview_builder(const shell::ShellHandle& handle, RevealState page_load_state) {
  auto home = shell::Url::parse(HOME_URL);
  if (!home) shell::fatal("the built-in home address does not parse: " + HOME_URL);

  auto builder = shell::WebviewBuilder::remote("site", std::move(*home));
  builder.background(BACKGROUND_COLOR);
  builder = set_site_user_agent(std::move(builder));
  builder = add_navigation_feedback_script(std::move(builder));
  builder.navigation_filter(allow_site_navigation);
  builder.refused_navigation_handler(leave_site);
  builder.new_window_handler(
      [handle = handle.clone()](const shell::Url& address, const shell::NewWindowFeatures& features) {
        return route_new_window(handle, address, features);
      });
  builder.on_page_load(
      [state = std::move(page_load_state)](const shell::Webview& webview, const shell::PageLoadEvent& event) mutable {
        on_site_page_load(state, webview, event);
      });
  return builder;
}

void configure_site_webview(shell::ShellHandle handle, const std::shared_ptr<shell::NativeWebview>& webview) {
  configure_site_webview_with(webview, [handle = std::move(handle)](bool can_back) {
    (void)handle.emit_to(shell::EventTarget::webview("bar"), "can-back", can_back ? "true" : "false");
  });
}

}  // namespace

shell::Status setup_app(const SetupCapture& capture, const shell::ShellHandle& app) {
  const shell::ShellHandle handle = app.clone();

  enable_autostart_once(handle.app_data_dir(), [&] {
    if (auto autostart = handle.autostart()) (void)autostart->enable();
  });

  if (auto tray = create_tray(handle); !tray) return tray;

  if (!capture.start_minimized) {
    auto splash = handle.create_window_with_webview(
        splash_window_options(), shell::WebviewBuilder::local("splash", "index.html").background(BACKGROUND_COLOR));
    if (!splash) return splash.error();
  }

  RevealState page_load_state{handle.clone(), capture.started_at, capture.revealed, capture.start_minimized};
  RevealState fallback_state{page_load_state.handle.clone(), capture.started_at, capture.revealed,
                             capture.start_minimized};
  start_detached_thread([state = std::move(fallback_state)]() mutable { reveal_fallback(std::move(state)); });

  auto main_window = handle.create_window(main_window_options());
  if (!main_window) return main_window.error();

  auto inner = main_window->inner_size();
  if (!inner) return inner.error();
  auto scale = main_window->scale_factor();
  if (!scale) return scale.error();
  const double s = scale.value();
  if (!(s > 0) || !std::isnormal(s)) shell::fatal("the main window reported a scale factor that is not positive");
  const double width = inner->width / s;
  const double height = inner->height / s;

  auto bar = main_window->add_child(shell::WebviewBuilder::local("bar", "bar.html").background(BACKGROUND_COLOR),
                                    {0, 0}, {width, BAR_HEIGHT});
  if (!bar) return bar.error();

  auto site = main_window->add_child(site_webview_builder(handle, std::move(page_load_state)), {0, BAR_HEIGHT},
                                     {width, std::max(height - BAR_HEIGHT, 1.0)});
  if (!site) return site.error();

  layout_main(main_window.value());

  (void)site->run_on_native_webview([handle = handle.clone()](const std::shared_ptr<shell::NativeWebview>& native) {
    configure_site_webview(handle, native);
  });

  start_detached_thread([poller_handle = handle.clone()]() mutable { run_poller_thread(std::move(poller_handle)); });
  start_detached_thread(warm_up_connections);
  return {};
}

}  // namespace lumivaro
