#include "main/entry.h"

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "context/app_context.h"
#include "main/command_line.h"
#include "main/commands.h"
#include "main/http_agent.h"
#include "main/main_window.h"
#include "main/monotonic.h"
#include "main/setup.h"
#include "main/show_main.h"
#include "shell/fatal.h"
#include "shell/messages.h"
#include "shell/shell.h"

namespace lumivaro {
namespace {

constexpr std::size_t CONTEXT_THREAD_STACK = std::size_t{8} * 1024 * 1024;

struct ContextThreadStart {
  AssetTable assets;
  std::unique_ptr<shell::AppContext> result;
};

void* context_thread_body(void* raw) {
  pthread_setname_np(pthread_self(), "build-context");
  auto* start = static_cast<ContextThreadStart*>(raw);
  start->result = std::make_unique<shell::AppContext>(run_context_thread(std::move(start->assets)));
  return nullptr;
}

// std::thread cannot choose its stack size, and the context needs 8 MiB.
shell::AppContext build_context_on_own_thread() {
  ContextThreadStart start{embedded_asset_table(), nullptr};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, CONTEXT_THREAD_STACK);
  pthread_t thread{};
  if (error == 0) error = pthread_create(&thread, &attributes, context_thread_body, &start);
  pthread_attr_destroy(&attributes);
  if (error != 0) shell::fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  pthread_join(thread, nullptr);
  return std::move(*start.result);
}

// The shell could not be built (no display, a running copy that does not answer): conditions
// of normal use, so an exit with a status rather than an abort a crash reporter would log.
[[noreturn]] void end_with_run_failure(const shell::Error& error) {
  shell::end_process("error while running lumivaro: " + error.message, 1);
}

}  // namespace

void app_main(int argc, char** argv) {
  // Before anything of the toolkit runs, the context's icon decoding included.
  shell::install_message_handler();
  auto revealed = std::make_shared<std::atomic<bool>>(false);
  const MonotonicInstant started_at = monotonic_now();
  const auto arguments = command_line_arguments(argc, argv);
  const bool start_minimized = has_minimized_flag(arguments);

  init_http_client();

  shell::AppBuilder builder;
  builder.single_instance(on_second_instance)
      .autostart({MINIMIZED_FLAG})
      .page_notifications()
      .invoke_handler(dispatch_command)
      .on_window_event(on_main_window_event)
      .setup([capture = SetupCapture{started_at, std::move(revealed), start_minimized}](const shell::ShellHandle& app) {
        return setup_app(capture, app);
      })
      .on_build_failure(end_with_run_failure);

  shell::AppContext context = build_context_on_own_thread();
  end_with_run_failure(builder.run(std::move(context), argc, argv));
}

}  // namespace lumivaro
