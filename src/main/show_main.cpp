#include "main/show_main.h"

#include <utility>

#include "main/reveal.h"
#include "main/site_address.h"
#include "shell/url.h"

namespace lumivaro {

void show_main(const shell::ShellHandle& handle, std::optional<std::string> link) {
  ShowMainRequest request{handle.clone(), std::move(link)};
  (void)handle.run_on_main_thread([request = std::move(request)]() mutable { show_main_task(std::move(request)); });
}

void show_main_task(ShowMainRequest request) {
  const shell::ShellHandle& handle = request.handle;
  if (request.link) {
    const auto address = shell::Url::parse(*request.link);
    if (address && is_site_url(*address)) {
      if (auto site = handle.get_webview("site")) (void)site->navigate(*address);
    }
  }

  if (auto main_window = handle.get_window("main")) {
    (void)main_window->show();
    (void)main_window->unminimize();
    (void)main_window->set_focus();
  }

  if (auto splash = find_splash_window(handle)) (void)splash->window.close();
}

void on_second_instance(const shell::ShellHandle& handle, const std::vector<std::string>& /*arguments*/,
                        const std::string& /*working_folder*/) {
  show_main(handle, std::nullopt);
}

}  // namespace lumivaro
