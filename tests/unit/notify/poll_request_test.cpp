/*
 * Checks how the pending-notifications address is built from the stored last id and a device
 * value, and checks that header values able to break a header line are refused. The device is
 * percent-encoded, so spaces, CR and LF, &, =, #, +, /, ?, %, NUL and non-ASCII bytes cannot
 * change the query. Letters, digits and -._~ pass unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/site.h"
#include "notify/poll_request.h"

namespace lumivaro {
namespace {

TEST(PollRequest, TheDeviceIsSentAsAQueryValue) {
  // since takes last as a plain signed decimal, -42 included, and device always comes after it,
  // even when empty.
  const std::string base = HOME_URL + "api/notifications/pending?since=";
  struct Case {
    std::int64_t last;
    std::string device;
    std::string address;
  };
  const std::vector<Case> cases = {
      {-42, "0b1c2d3e-4f50-4a61-8b72-8c9dae0f1a2b", base + "-42&device=0b1c2d3e-4f50-4a61-8b72-8c9dae0f1a2b"},
      {7, "a b", base + "7&device=a%20b"},
      {7, "line\r\nHost: x", base + "7&device=line%0D%0AHost%3A%20x"},
      {7, "a&since=9#top", base + "7&device=a%26since%3D9%23top"},
      {7, "x+y/z?%", base + "7&device=x%2By%2Fz%3F%25"},
      {7, "Az09-._~", base + "7&device=Az09-._~"},
      {7, "\xC3\xA9", base + "7&device=%C3%A9"},
      {7, std::string("a\0b", 3), base + "7&device=a%00b"},
      {0, "", base + "0&device="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pending_notifications_url(c.last, c.device), c.address) << c.device;
  }
}

TEST(PollRequest, HeaderValuesThatCouldSplitALineAreRefused) {
  EXPECT_TRUE(is_safe_header_value("lv_s=abc; x"));
  EXPECT_FALSE(is_safe_header_value("lv_s=a\r\nX-Evil: 1"));
  EXPECT_FALSE(is_safe_header_value("lv_s=a\n"));
  EXPECT_FALSE(is_safe_header_value(std::string("lv_s=a\0b", 8)));
  PollAgent agent;
  // get returns false when a Cookie value carries CR LF, as is_safe_header_value refuses it.
  EXPECT_FALSE(agent.get("https://127.0.0.1:9/", {{"Cookie", "lv_s=a\r\nHost: x"}}));
}

}  // namespace
}  // namespace lumivaro
