#pragma once
// Brings the main window to the user on demand, optionally after loading a site page.

#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace lumivaro {

struct ShowMainRequest {
  shell::ShellHandle handle;
  std::optional<std::string> link;  // the caller's text, untouched
};

// Any thread: the work runs on the main thread (inside this call when made there). A
// request the shell no longer takes is dropped.
void show_main(const shell::ShellHandle& handle, std::optional<std::string> link);

// Main thread: loads the link when it is a site address, shows, restores and focuses
// "main", then closes the splash. Every failure is dropped.
void show_main_task(ShowMainRequest request);

// A second launch only brings the running copy's window up; its arguments are not read.
void on_second_instance(const shell::ShellHandle& handle, const std::vector<std::string>& arguments,
                        const std::string& working_folder);

}  // namespace lumivaro
