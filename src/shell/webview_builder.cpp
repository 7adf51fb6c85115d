// What a webview is made with.
#include <utility>

#include "shell/shell.h"

namespace shell {

WebviewBuilder WebviewBuilder::local(std::string label, std::string path) {
  WebviewBuilder builder;
  builder.label = std::move(label);
  builder.is_local = true;
  builder.local_path = std::move(path);
  return builder;
}

WebviewBuilder WebviewBuilder::remote(std::string label, Url url) {
  WebviewBuilder builder;
  builder.label = std::move(label);
  builder.is_local = false;
  builder.remote_url = std::move(url);
  return builder;
}

WebviewBuilder& WebviewBuilder::background(Rgba color) {
  background_color = color;
  return *this;
}
WebviewBuilder& WebviewBuilder::user_agent(std::string text) {
  agent = std::move(text);
  return *this;
}
WebviewBuilder& WebviewBuilder::initialization_script(std::string source, bool main_frame_only) {
  scripts.push_back(InitializationScript{std::move(source), main_frame_only});
  return *this;
}
WebviewBuilder& WebviewBuilder::navigation_filter(NavigationFilter f) {
  filter = std::move(f);
  return *this;
}
WebviewBuilder& WebviewBuilder::new_window_handler(NewWindowHandler handler) {
  new_window = std::move(handler);
  return *this;
}
WebviewBuilder& WebviewBuilder::refused_navigation_handler(RefusedNavigationHandler handler) {
  refused_navigation = std::move(handler);
  return *this;
}
WebviewBuilder& WebviewBuilder::on_page_load(PageLoadHandler handler) {
  page_load = std::move(handler);
  return *this;
}

}  // namespace shell
