#include "main/navigation_routes.h"

#include "main/site_address.h"
#include "shell/launcher.h"

namespace lumivaro {

void leave_site(const shell::RefusedNavigation& refused) {
  if (may_open_outside(refused.address, refused.user_activation)) (void)shell::launch_external(refused.address.str());
}

shell::NewWindowResponse route_new_window(const shell::ShellHandle& handle, const shell::Url& address,
                                          const shell::NewWindowFeatures& features) {
  if (is_site_url(address)) {
    if (auto site = handle.get_webview("site")) (void)site->navigate(address);
  } else if (may_open_outside(address, features.user_activation)) {
    (void)shell::launch_external(address.str());
  }
  return shell::NewWindowResponse::Deny;
}

}  // namespace lumivaro
