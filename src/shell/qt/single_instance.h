#pragma once
// One running copy per user: a lock file and a local socket, both named after the
// application identifier and the user, in a folder only the user can write. Internal to the shell.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/result.h"

namespace shell {

class SingleInstance {
 public:
  struct Launch {
    std::vector<std::string> arguments;
    std::string working_folder;
    std::string activation_token;  // the desktop's, for the focus; may be empty
  };
  using OnSecondLaunch = std::function<void(Launch launch)>;

  enum class Role { Primary, HandedOver };

  // Runs before the application object exists, with plain system calls: a launch that finds a
  // running copy hands it its arguments, working folder and activation token and answers
  // HandedOver (the caller then exits 0) without having made or written any file. Otherwise this
  // copy takes the lock (a crashed copy's is free: the system drops it with its holder), sets
  // aside whatever else sits at the socket path, and listens there. A holder that does not answer
  // in time is an error.
  static Result<Role> claim(const std::string& identifier, const std::vector<std::string>& arguments,
                            std::unique_ptr<SingleInstance>& primary);

  // With the application object: takes the hand-overs from now on; the callback runs on the
  // main thread.
  virtual void serve(OnSecondLaunch on_second_launch) = 0;

  virtual ~SingleInstance() = default;  // releases the lock and the socket
};

// Internal to the single-instance files: the primary's side once the application exists, given
// the locked lock file, the listening socket and the open folder that holds them (or -1).
std::unique_ptr<SingleInstance> make_primary_instance(int lock_fd, int listen_fd, std::string socket_path,
                                                      int folder_fd);

}  // namespace shell
