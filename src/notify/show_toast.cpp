#include "notify/show_toast.h"

#include <optional>
#include <string>
#include <utility>

#include "context/identity.h"
#include "main/show_main.h"
#include "main/tray.h"
#include "notify/toast.h"

namespace lumivaro {

void show_item_toast(const shell::ShellHandle& handle, const Item& item) {
  std::string link = toast_click_link(item.url);
  shell::DesktopNotification notification;
  notification.app_name = std::string(PRODUCT_NAME);
  notification.summary = toast_title(item.title);
  if (auto folder = handle.user_applications_dir()) notification.desktop_entry = toast_app_id_in(folder.value());
  notification.image_path = ensure_toast_image_in(handle.temp_dir()).string();
  notification.body = std::string(item.body);
  notification.click_label = std::string(OPEN_WORD);
  (void)handle.show_desktop_notification(
      std::move(notification),
      [click_handle = handle.clone(), link = std::move(link)] { show_main(click_handle, link); });
}

}  // namespace lumivaro
