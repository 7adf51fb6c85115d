#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "shell/restart_backoff.h"

namespace shell {
namespace {

using namespace std::chrono_literals;

TEST(RestartBackoff, QuickEndsWaitLongerAndACalmRendererStartsAgain) {
  struct Step {
    std::chrono::milliseconds after_previous_end;
    std::chrono::milliseconds wait;
  };
  // Ends that come right after the previous wait (a page that ends its renderer at once) wait
  // longer each time, up to the cap; a renderer that lived a minute starts the count again.
  const std::vector<Step> steps = {
      {0ms, 0ms},     {10ms, 1s},     {1010ms, 2s},   {2010ms, 4s}, {4010ms, 8s}, {8010ms, 16s},
      {16010ms, 30s}, {30010ms, 30s}, {59999ms, 30s}, {60s, 0ms},   {5s, 1s},     {2min, 0ms},
  };
  RestartBackoff backoff;
  auto now = RestartBackoff::Clock::time_point{} + 1h;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    now += steps[i].after_previous_end;
    EXPECT_EQ(backoff.next_wait(now), steps[i].wait) << "end " << i;
  }
}

}  // namespace
}  // namespace shell
