/*
 * Tests choose_session_cookie and the CookieReplyChannel that carries the chosen value back to a
 * waiting reader. Only a cookie named exactly lv_s counts. A host-only one beats any domain one,
 * and among cookies of the same kind the later one wins. An empty value is still a valid choice.
 * The channel cases show four things: a sent value arrives; dropping every sender ends
 * receive_until at once with no value; a send after the wait timed out returns normally; and
 * on_cookies_received with no cookie list ends the wait with no value.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "notify/reply_channel.h"
#include "notify/session_cookie.h"

namespace lumivaro {
namespace {

TEST(SessionCookie, TheLastCookieNamedExactlyLvSWins) {
  using Cookies = std::vector<shell::Cookie>;
  EXPECT_EQ(choose_session_cookie(Cookies{}), std::nullopt);
  EXPECT_EQ(choose_session_cookie(Cookies{{"other", "1"}, {"LV_S", "2"}, {"lv_s ", "3"}, {"xlv_s", "4"}}),
            std::nullopt);
  EXPECT_EQ(choose_session_cookie(Cookies{{"lv_s", "first"}, {"a", "b"}, {"lv_s", "second"}}), "second");
  EXPECT_EQ(choose_session_cookie(Cookies{{"lv_s", ""}}), std::optional<std::string>(""));
}

TEST(SessionCookie, TheHomeHostsOwnCookieWinsOverADomainCookieOfAnyOrder) {
  using Cookies = std::vector<shell::Cookie>;
  const shell::Cookie own{"lv_s", "real", true};
  const shell::Cookie domain{"lv_s", "x", false};
  struct Case {
    Cookies cookies;
    std::optional<std::string> chosen;
  };
  const std::vector<Case> cases = {
      {{own, domain}, "real"},
      {{domain, own}, "real"},
      {{domain, {"lv_s", "", true}, {"lv_s", "y", false}}, ""},
      {{{"lv_s", "older", true}, domain, {"lv_s", "newer", true}}, "newer"},
      {{domain}, "x"},
      {{{"lv_s", "first", false}, {"lv_s", "second", false}}, "second"},
      {{domain, {"LV_S", "upper", true}, {"lv_s ", "spaced", true}}, "x"},
  };
  for (const Case& c : cases) {
    std::string order;
    // Lists each value with its kind, so a failure message shows the order that was tried.
    for (const auto& cookie : c.cookies) order += cookie.value + (cookie.host_only ? "(own) " : "(domain) ");
    EXPECT_EQ(choose_session_cookie(c.cookies), c.chosen) << order;
  }
}

TEST(CookieReplyChannel, AValueArrivesAClosedChannelEndsTheWaitAtOnceALateAnswerIsLost) {
  const auto deadline = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(10); };
  {
    CookieReplyChannel channel;
    { on_cookies_received(channel.sender(), std::vector<shell::Cookie>{{"lv_s", "v"}}); }
    EXPECT_EQ(channel.receive_until(deadline()), "v");
  }
  {
    CookieReplyChannel channel;
    const auto started = std::chrono::steady_clock::now();
    // The sender copy is destroyed on another thread without sending; receive_until must notice
    // the closed channel well before its 10 s deadline.
    std::thread([sender = channel.sender()] { (void)sender; }).join();  // dropped without a message
    EXPECT_EQ(channel.receive_until(deadline()), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
  {
    CookieReplyChannel channel;
    auto sender = channel.sender();
    // The 20 ms wait ends first while the sender still exists, so the later send finds no receiver
    // waiting.
    EXPECT_EQ(channel.receive_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(20)), std::nullopt);
    sender.send("late");  // must not block or fail
  }
  {
    CookieReplyChannel channel;
    on_cookies_received(channel.sender(), std::nullopt);
    EXPECT_EQ(channel.receive_until(deadline()), std::nullopt);
  }
}

}  // namespace
}  // namespace lumivaro
