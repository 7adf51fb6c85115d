#pragma once
// What the application builder collects before run. Internal to the shell.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace shell {

enum class ServiceKind { SingleInstance, Autostart, PageNotifications };

struct AppBuilder::Config {
  std::vector<ServiceKind> services;  // in registration order
  SecondInstanceCallback on_second_instance;
  std::vector<std::string> autostart_arguments;
  CommandHandler command_handler;
  std::vector<std::function<void(const Window&, const WindowEvent&)>> window_event_handlers;
  std::function<Status(const ShellHandle&)> setup;
  std::function<void(const Error&)> on_build_failure;
};

}  // namespace shell
