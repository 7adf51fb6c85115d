#pragma once
// What the shell did and when, for its test access: the instants that timing checks compare,
// taken as things happen rather than when a test gets round to asking. Records nothing until a
// test executable's access starts it, so the shipped program keeps nothing. Any thread. Qt-free.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct Moment {
  std::string kind;   // what happened, e.g. "shown", "delivered"
  std::string label;  // the window, webview or event it concerns
  std::string detail;
  std::vector<std::string> reached;  // "delivered": the webviews whose listeners got the event
  std::int64_t at_ns = 0;            // CLOCK_MONOTONIC, the clock other processes read as well
};

class Moments {
 public:
  static std::int64_t now_ns();

  void start() { on_.store(true, std::memory_order_release); }
  bool on() const { return on_.load(std::memory_order_acquire); }
  // Copies nothing while off: the shipped program calls this on its bridge's every call.
  void record(std::string_view kind, std::string_view label, std::string_view detail = {},
              std::vector<std::string> reached = {});
  std::vector<Moment> all() const;

 private:
  std::atomic<bool> on_{false};
  mutable std::mutex mutex_;
  std::vector<Moment> kept_;
};

}  // namespace shell
