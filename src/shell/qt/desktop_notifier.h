#pragma once
// Desktop notifications over the session bus (org.freedesktop.Notifications). Internal.

#include <functional>
#include <memory>

#include "shell/result.h"
#include "shell/shell.h"

namespace shell {

// Lives on the main thread; every member is called there.
class DesktopNotifier {
 public:
  static std::unique_ptr<DesktopNotifier> create();
  virtual ~DesktopNotifier() = default;
  // on_click runs on the main thread for each "default" action of this notification until
  // the server reports it closed.
  virtual Status show(const DesktopNotification& notification, std::function<void()> on_click) = 0;
};

}  // namespace shell
