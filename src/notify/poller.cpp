#include "notify/poller.h"

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>

#include "notify/device_id.h"
#include "notify/feed.h"
#include "notify/poll_request.h"
#include "notify/poll_round.h"
#include "notify/poll_schedule.h"
#include "notify/session_cookie.h"
#include "notify/show_toast.h"
#include "notify/state.h"

namespace lumivaro {
namespace {

// Returns once the main thread has run every task queued before this call, or when the loop
// ends without running them.
void wait_for_main_thread(const shell::ShellHandle& handle) {
  auto reached = std::make_shared<std::promise<void>>();
  std::future<void> done = reached->get_future();
  // The task holds the only reference: released unrun, it breaks the promise, which ends the wait.
  if (!handle.run_on_main_thread([reached = std::move(reached)] { reached->set_value(); })) return;
  done.wait();
}

LoadedState load_state(const shell::ShellHandle& handle) {
  auto folder = handle.app_data_dir();
  if (!folder.ok()) return load_state_from(std::nullopt);
  return load_state_from(std::move(folder).value());
}

}  // namespace

std::optional<std::string> fetch_session_cookie(const shell::ShellHandle& handle) {
  const auto site = handle.get_webview("site");
  if (!site) return std::nullopt;
  CookieReplyChannel channel;
  {
    auto sender = channel.sender();
    const bool posted =
        site->run_on_native_webview([posted_sender = sender](const std::shared_ptr<shell::NativeWebview>& webview) {
          request_session_cookie(posted_sender, webview);
        });
    if (!posted) sender.send(std::nullopt);
  }
  return channel.receive_until(std::chrono::steady_clock::now() + COOKIE_WAIT);
}

void poll_notifications(shell::ShellHandle handle) {
  LoadedState loaded = load_state(handle);
  State& state = loaded.state;
  const auto& state_path = loaded.path;
  if (state.device.empty()) state.device = new_device_id();
  PollAgent agent;
  SystemPollerClock clock;

  run_poll_schedule(clock, [&] {
    const std::string url = pending_notifications_url(state.last, state.device);
    const auto answer = agent.get(url, poll_headers(fetch_session_cookie(handle)));
    if (!answer || answer->status != 200) return;
    const auto feed = read_feed(answer->body);
    if (!feed) return;
    bool shown = false;
    handle_feed(state, *feed, [&](const Item& item) {
      show_item_toast(handle, item);
      shown = true;
    });
    if (!state_path) return;
    // The toasts go to the bus from the main thread's queue; the state is saved after them.
    if (shown) wait_for_main_thread(handle);
    (void)save_state(state, *state_path);
  });
  std::abort();  // the schedule never ends without a tick limit
}

void run_poller_thread(shell::ShellHandle handle) { poll_notifications(std::move(handle)); }

}  // namespace lumivaro
