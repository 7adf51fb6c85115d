/*
 * Collects the application's set-up through chained calls into one heap-held Config, then hands it
 * whole to a Runtime at run. Each service call appends its kind to services in call order, so
 * calling one twice lists it twice, while a later callback, handler or argument list replaces an
 * earlier one. run moves the Config out, so a builder runs once.
 */
#include "shell/qt/app_builder.h"

#include <memory>
#include <utility>

#include "shell/qt/runtime.h"

namespace shell {

AppBuilder::AppBuilder() : config_(std::make_unique<Config>()) {}
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;

AppBuilder& AppBuilder::single_instance(SecondInstanceCallback callback) {
  config_->services.push_back(ServiceKind::SingleInstance);
  config_->on_second_instance = std::move(callback);
  return *this;
}

AppBuilder& AppBuilder::autostart(std::vector<std::string> launch_arguments) {
  config_->services.push_back(ServiceKind::Autostart);
  config_->autostart_arguments = std::move(launch_arguments);
  return *this;
}

AppBuilder& AppBuilder::page_notifications() {
  config_->services.push_back(ServiceKind::PageNotifications);
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
  config_->command_handler = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::on_window_event(std::function<void(const Window&, const WindowEvent&)> handler) {
  config_->window_event_handlers.push_back(std::move(handler));
  return *this;
}

AppBuilder& AppBuilder::setup(std::function<Status(const ShellHandle&)> hook) {
  config_->setup = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::on_build_failure(std::function<void(const Error&)> handler) {
  config_->on_build_failure = std::move(handler);
  return *this;
}

Error AppBuilder::run(AppContext context, int argc, char** argv) {
  // A builder that was moved from or already run holds a null config_; it gets this error instead
  // of a second runtime.
  if (!config_) return Error{"the application builder was already used"};
  // The runtime is shared because its command answers capture shared_from_this to keep it alive
  // until they are delivered.
  auto runtime = std::make_shared<Runtime>(std::move(config_), std::move(context));
  return runtime->run(argc, argv);
}

}  // namespace shell
