#pragma once
// One running copy per user: a lock file and a local socket, both named after the
// application identifier and the user. Internal to the shell.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/result.h"

namespace shell {

class SingleInstance {
 public:
  using OnSecondLaunch = std::function<void(std::vector<std::string> arguments, std::string working_folder)>;

  enum class Role { Primary, HandedOver };

  // Needs the Qt application object and nothing else: no window, no file written. A launch
  // that finds a running copy hands it its arguments and working folder and answers
  // HandedOver (the caller then exits 0). A stale lock from a crashed copy is taken over.
  // The callback runs on the main thread.
  static Result<Role> start(const std::string& identifier, const std::vector<std::string>& arguments,
                            OnSecondLaunch on_second_launch, std::unique_ptr<SingleInstance>& primary);

  virtual ~SingleInstance() = default;  // releases the lock and the socket
};

}  // namespace shell
