#pragma once

#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "shell/fatal.h"

namespace lumivaro {

// An unnamed thread with the default stack that nobody joins; one that cannot start is a
// broken invariant.
template <class Body>
void start_detached_thread(Body&& body) {
  try {
    std::thread(std::forward<Body>(body)).detach();
  } catch (const std::system_error& error) {
    shell::fatal(std::string("failed to spawn thread: ") + error.what());
  }
}

}  // namespace lumivaro
