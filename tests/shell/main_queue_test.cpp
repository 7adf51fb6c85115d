// The main-thread queue: requests are done inside the call on the main thread and queued in
// order from elsewhere; queries wait for the main thread; once the loop has ended every call
// fails at once instead of waiting.
#include <gtest/gtest.h>

#include <QObject>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/qt/shell_window.h"
#include "support/shell_child.h"

namespace {

using namespace lumivaro::shell_testing;

bool is(const shell::Result<bool>& result, bool expected) { return result && result.value() == expected; }

bool fails_with(const shell::Status& status, const std::string& part) {
  return !status && status.error().message.find(part) != std::string::npos;
}

template <class T>
bool fails_with(const shell::Result<T>& result, const std::string& part) {
  return !result && result.error().message.find(part) != std::string::npos;
}

shell::WindowOptions hidden_window(std::string label) {
  shell::WindowOptions options;
  options.label = std::move(label);
  options.visible = false;
  return options;
}

// ---- while the loop runs ------------------------------------------------------------

constexpr int THREADS = 4;
constexpr int TASKS_PER_THREAD = 250;

void check_from_other_threads(const shell::ShellHandle& handle, const shell::Window& window, const shell::Window& gone,
                              Checks& checks) {
  checks.expect(!handle.is_main_thread(), "a thread of ours counts as the main thread");

  // Queued requests are done in order, before a query made after them.
  checks.expect(window.hide().ok(), "hide from another thread was not queued");
  checks.expect(is(window.is_visible(), false), "a query did not see the hide queued before it");
  checks.expect(window.show().ok(), "show from another thread was not queued");
  checks.expect(is(window.is_visible(), true), "a query did not see the show queued before it");

  // A request only says whether it was queued; a query brings the main thread's answer back.
  checks.expect(gone.show().ok(), "a request for a missing window failed instead of being queued");
  checks.expect(fails_with(gone.is_visible(), "not found"), "a query for a missing window did not fail");

  // Tasks and requests share one queue.
  auto seen = std::make_shared<std::vector<bool>>();
  checks.expect(window.hide().ok(), "hide was not queued");
  checks.expect(handle.run_on_main_thread([window, seen] { seen->push_back(is(window.is_visible(), true)); }),
                "a task was refused while the loop runs");
  checks.expect(window.show().ok(), "show was not queued");
  checks.expect(handle.run_on_main_thread([window, seen] { seen->push_back(is(window.is_visible(), true)); }),
                "a task was refused while the loop runs");

  // A window made from here exists as soon as the query answers.
  shell::Result<shell::Window> made = handle.create_window(hidden_window("made-elsewhere"));
  checks.expect(made.ok() && handle.get_window("made-elsewhere").has_value(),
                "a window made from another thread was not there when the query answered");

  // Many threads at once: every task runs once, on the main thread, each thread's in its order.
  auto order = std::make_shared<std::vector<std::pair<int, int>>>();
  auto off_main = std::make_shared<int>(0);
  std::vector<std::thread> senders;
  for (int t = 0; t < THREADS; ++t) {
    senders.emplace_back([handle, order, off_main, t] {
      for (int i = 0; i < TASKS_PER_THREAD; ++i) {
        (void)handle.run_on_main_thread([handle, order, off_main, t, i] {
          if (!handle.is_main_thread()) ++*off_main;
          order->emplace_back(t, i);
        });
      }
    });
  }
  for (std::thread& sender : senders) sender.join();

  std::promise<void> drained;
  checks.expect(handle.run_on_main_thread([&drained] { drained.set_value(); }), "the last task was refused");
  drained.get_future().wait();

  checks.expect(*seen == std::vector<bool>{false, true}, "tasks did not run between the requests queued around them");
  checks.expect(*off_main == 0, "a queued task ran off the main thread");
  checks.expect(order->size() == std::size_t{THREADS * TASKS_PER_THREAD},
                "queued tasks ran " + std::to_string(order->size()) + " times, not " +
                    std::to_string(THREADS * TASKS_PER_THREAD));
  std::vector<int> next(THREADS, 0);
  bool in_order = true;
  for (const auto& [t, i] : *order) in_order = in_order && i == next[static_cast<std::size_t>(t)]++;
  checks.expect(in_order, "one thread's tasks ran out of the order they were queued in");
}

void queue_while_the_loop_runs() {
  isolate_environment();
  start_watchdog(60, "the main-thread queue while the loop runs");
  auto checks = std::make_shared<Checks>();
  auto config = std::make_unique<shell::AppBuilder::Config>();
  config->setup = [checks](const shell::ShellHandle& handle) -> shell::Status {
    shell::Result<shell::Window> made = handle.create_window(hidden_window("w"));
    if (!made) return made.error();
    const shell::Window window = made.value();
    shell::Result<shell::Window> made_gone = handle.create_window(hidden_window("gone"));
    if (!made_gone) return made_gone.error();
    const shell::Window gone = made_gone.value();

    // On the main thread each request is done inside the call.
    checks->expect(window.show().ok() && is(window.is_visible(), true), "show on the main thread was not done in it");
    checks->expect(window.hide().ok() && is(window.is_visible(), false), "hide on the main thread was not done in it");
    checks->expect(gone.close().ok() && !handle.get_window("gone"), "close on the main thread was not done in it");
    checks->expect(fails_with(gone.show(), "not found"), "a request for a missing window did not fail at once");
    bool ran = false;
    checks->expect(handle.run_on_main_thread([&ran] { ran = true; }) && ran,
                   "a task asked for on the main thread did not run inside the call");

    std::thread([handle, window, gone, checks] {
      check_from_other_threads(handle, window, gone, *checks);
      checks->report();
      handle.exit(checks->failed() ? 1 : 0);
    }).detach();
    return {};
  };
  run(make_runtime(std::move(config), test_context({})));
}

TEST(MainThreadQueue, RequestsFromOtherThreadsRunOnTheMainThreadInOrderAndQueriesWaitForThem) {
  EXPECT_EXIT(queue_while_the_loop_runs(), ::testing::ExitedWithCode(0), PASSED);
}

// ---- once the loop has ended --------------------------------------------------------

void queue_after_the_loop_ended() {
  isolate_environment();
  start_watchdog(60, "the main-thread queue after the loop ended");
  auto checks = std::make_shared<Checks>();
  auto config = std::make_unique<shell::AppBuilder::Config>();
  auto runtime_slot = std::make_shared<shell::Runtime*>(nullptr);
  config->setup = [checks, runtime_slot](const shell::ShellHandle& handle) -> shell::Status {
    shell::Result<shell::Window> made = handle.create_window(hidden_window("w"));
    if (!made) return made.error();
    const shell::Window window = made.value();

    // A query that is still waiting when the loop ends.
    auto asking = std::make_shared<std::atomic<bool>>(false);
    auto pending = std::make_shared<std::promise<shell::Result<bool>>>();
    std::thread([window, asking, pending] {
      asking->store(true);
      pending->set_value(window.is_visible());
    }).detach();

    // Calls made from another thread once the loop has ended, while the shell tears down.
    auto go = std::make_shared<std::promise<void>>();
    auto done = std::make_shared<std::promise<void>>();
    std::thread([handle, window, checks, go, done] {
      go->get_future().wait();
      checks->expect(fails_with(window.show(), "no longer runs"), "a request after the end did not fail");
      checks->expect(fails_with(window.is_visible(), "no longer runs"), "a query after the end did not fail");
      checks->expect(fails_with(handle.create_window(hidden_window("late")), "no longer runs"),
                     "making a window after the end did not fail");
      auto token = std::make_shared<int>(0);
      bool ran = false;
      checks->expect(!handle.run_on_main_thread([token, &ran] { ran = true; }), "a task after the end was taken");
      checks->expect(!ran && token.use_count() == 1, "a refused task was kept or run instead of released");
      done->set_value();
    }).detach();

    shell::Runtime& runtime = **runtime_slot;
    QObject::connect(runtime.window_widget("w"), &QObject::destroyed, [handle, checks, go, done, pending] {
      checks->expect(!handle.run_on_main_thread([] {}), "the main thread's task after the end was taken");
      go->set_value();
      const bool answered = done->get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
      checks->expect(answered, "a call from another thread hung after the loop ended");
      auto answer = pending->get_future();
      const bool pending_answered = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
      checks->expect(pending_answered, "a query waiting as the loop ended still waits");
      if (pending_answered) {
        checks->expect(fails_with(answer.get(), "no longer runs"), "a query waiting as the loop ended did not fail");
      }
      checks->report();
      if (checks->failed()) std::_Exit(1);
    });

    // The main thread is busy while the query arrives, and ends the loop before it is taken.
    while (!asking->load()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    handle.exit(0);
    return {};
  };
  std::shared_ptr<shell::Runtime> runtime = make_runtime(std::move(config), test_context({}));
  *runtime_slot = runtime.get();
  run(runtime);
}

TEST(MainThreadQueue, OnceTheLoopHasEndedEveryCallFailsAtOnce) {
  EXPECT_EXIT(queue_after_the_loop_ended(), ::testing::ExitedWithCode(0), PASSED);
}

}  // namespace
