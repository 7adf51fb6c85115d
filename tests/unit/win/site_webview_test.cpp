#include "win/site_webview.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "main/site.h"
#include "support/fake_native_webview.h"
#include "win/can_back.h"
#include "win/offline_page.h"

namespace lumivaro {
namespace {

using shell::PermissionKind;
using shell::PermissionState;
using shell::WebErrorStatus;
using testing::FakeNativeWebview;

constexpr MonotonicInstant at_seconds(std::uint64_t seconds, std::uint32_t nanoseconds = 0) {
  // Far from zero, so that a clock reading earlier than an instant can be set.
  return {1000 + seconds, nanoseconds};
}

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

const std::string home(HOME_HOST);
const std::string PAGE = HOME_URL + "courses";
const std::string OTHER_PAGE = "https://chat." + home + "/room";

class SiteWebviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    configure_site_webview_with(
        webview, [this](bool can_back) { emitted.push_back(can_back); }, [this] { return now; });
  }
  void TearDown() override { webview->drop_handlers(); }

  // Whether the start was cancelled; a recorded start runs the overlay script once.
  bool start_at(MonotonicInstant when, const std::string& uri, bool redirect = false) {
    now = when;
    return webview->raise_navigation_starting(uri, redirect);
  }

  // The address the offline page offers after a failure now.
  std::string offline_address() {
    webview->navigated_html.clear();
    webview->raise_navigation_completed(false, WebErrorStatus::CannotConnect);
    EXPECT_EQ(webview->navigated_html.size(), 1u);
    return webview->navigated_html.empty() ? std::string() : webview->navigated_html.back();
  }

  std::shared_ptr<FakeNativeWebview> webview = std::make_shared<FakeNativeWebview>();
  MonotonicInstant now = at_seconds(0);
  std::vector<bool> emitted;
};

TEST_F(SiteWebviewTest, TurnsTheStatusBarOffAndKeepsContextMenus) {
  EXPECT_EQ(webview->status_bar_enabled, false);
  EXPECT_EQ(webview->default_context_menus_enabled, true);
}

TEST_F(SiteWebviewTest, RefusedSettingsStillRegisterTheHandlers) {
  auto refusing = std::make_shared<FakeNativeWebview>();
  refusing->refuse_settings = true;
  configure_site_webview_with(
      refusing, [](bool) {}, [this] { return now; });
  EXPECT_FALSE(refusing->raise_navigation_starting(PAGE));
  EXPECT_EQ(refusing->executed_scripts, std::vector<std::string>{std::string(SHOW_OVERLAY_SCRIPT)});
  refusing->drop_handlers();
}

TEST_F(SiteWebviewTest, NoWebviewConfiguresNothing) {
  configure_site_webview_with(nullptr, [](bool) {});
}

TEST_F(SiteWebviewTest, RecordedStartRunsTheOverlayScript) {
  EXPECT_FALSE(start_at(at_seconds(0), PAGE));
  EXPECT_EQ(webview->executed_scripts, std::vector<std::string>{"window.__lvnav&&__lvnav.show()"});
}

TEST_F(SiteWebviewTest, RepeatYoungerThanFifteenWholeSecondsIsCancelled) {
  struct Case {
    MonotonicInstant second;
    bool cancelled;
  };
  const Case cases[] = {
      {at_seconds(0), true},
      {at_seconds(14, 900'000'000), true},
      {at_seconds(14, 999'999'999), true},
      {at_seconds(15), false},
      {at_seconds(16), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second.seconds - 1000);
    webview->raise_content_loading();
    webview->executed_scripts.clear();
    ASSERT_FALSE(start_at(at_seconds(0), PAGE));
    EXPECT_EQ(start_at(c.second, PAGE), c.cancelled);
    EXPECT_EQ(webview->executed_scripts.size(), c.cancelled ? 1u : 2u);
  }
}

TEST_F(SiteWebviewTest, CountsFromTheFirstStartSinceACancelledRepeatKeepsTheInstant) {
  EXPECT_FALSE(start_at(at_seconds(0), PAGE));
  EXPECT_TRUE(start_at(at_seconds(10), PAGE));
  EXPECT_FALSE(start_at(at_seconds(16), PAGE));
  // The recorded start at 16 s got a fresh instant.
  EXPECT_TRUE(start_at(at_seconds(30), PAGE));
  EXPECT_FALSE(start_at(at_seconds(31), PAGE));
}

TEST_F(SiteWebviewTest, ClockBeforeTheInstantCountsAsNoTimePassed) {
  EXPECT_FALSE(start_at(at_seconds(100), PAGE));
  EXPECT_TRUE(start_at(at_seconds(0), PAGE));
}

TEST_F(SiteWebviewTest, OnlyTheSameAddressByteForByteIsARepeat) {
  for (const std::string& variant : {"https://" + upper(home) + "/courses", HOME_URL + "Courses", PAGE + "#top"}) {
    SCOPED_TRACE(variant);
    webview->raise_content_loading();
    ASSERT_FALSE(start_at(at_seconds(0), PAGE));
    EXPECT_FALSE(start_at(at_seconds(1), variant));
    // The variant replaced the pending start, so the first address is no repeat now.
    EXPECT_FALSE(start_at(at_seconds(2), PAGE));
    EXPECT_EQ(offline_address(), build_offline_page(PAGE));
  }
}

TEST_F(SiteWebviewTest, RedirectIsRecordedNeverCancelled) {
  EXPECT_FALSE(start_at(at_seconds(0), PAGE));
  EXPECT_FALSE(start_at(at_seconds(1), PAGE, true));
  EXPECT_EQ(webview->executed_scripts.size(), 2u);
  // The redirect renewed the instant.
  EXPECT_TRUE(start_at(at_seconds(15), PAGE));
}

TEST_F(SiteWebviewTest, ContentLoadingOrAnyCompletionEndsThePendingStart) {
  const std::function<void()> enders[] = {
      [this] { webview->raise_content_loading(); },
      [this] { webview->raise_navigation_completed(true, WebErrorStatus::Unknown); },
      [this] { webview->raise_navigation_completed(false, WebErrorStatus::OperationCanceled); },
      [this] { webview->raise_navigation_completed(false, WebErrorStatus::Timeout); },
  };
  for (const auto& end : enders) {
    ASSERT_FALSE(start_at(at_seconds(0), PAGE));
    end();
    EXPECT_FALSE(start_at(at_seconds(1), PAGE));
    webview->raise_content_loading();
  }
}

TEST_F(SiteWebviewTest, AddressesOutsideTheSiteRecordNothing) {
  ASSERT_FALSE(start_at(at_seconds(0), PAGE));
  webview->executed_scripts.clear();
  for (const std::string& foreign :
       {std::string("https://elsewhere.example/"), std::string("data:text/html,<p>hi</p>"), std::string("about:blank"),
        "blob:" + HOME_URL + "1", "https://not" + home + "/", "wss://" + home + "/", std::string("not an address")}) {
    SCOPED_TRACE(foreign);
    EXPECT_FALSE(start_at(at_seconds(1), foreign));
  }
  EXPECT_TRUE(webview->executed_scripts.empty());
  // The pending start and the last site address are untouched.
  EXPECT_TRUE(start_at(at_seconds(2), PAGE));
  EXPECT_EQ(offline_address(), build_offline_page(PAGE));
}

TEST_F(SiteWebviewTest, OfflinePageOnlyForRealLoadFailures) {
  struct Case {
    bool success;
    WebErrorStatus status;
    bool shown;
  };
  const Case cases[] = {
      {false, WebErrorStatus::Unknown, false},
      {false, WebErrorStatus::OperationCanceled, false},
      {false, WebErrorStatus::ServerUnreachable, true},
      {false, WebErrorStatus::Timeout, true},
      {false, WebErrorStatus::CannotConnect, true},
      {false, WebErrorStatus::HostNameNotResolved, true},
      {false, WebErrorStatus::CertificateCommonNameIsIncorrect, true},
      {false, WebErrorStatus::CertificateExpired, true},
      {false, WebErrorStatus::ClientCertificateContainsErrors, true},
      {false, WebErrorStatus::CertificateRevoked, true},
      {false, WebErrorStatus::CertificateIsInvalid, true},
      {false, WebErrorStatus::RedirectFailed, true},
      {false, WebErrorStatus::ValidProxyAuthenticationRequired, true},
      {false, static_cast<WebErrorStatus>(99), true},
      {true, WebErrorStatus::Unknown, false},
      {true, WebErrorStatus::CannotConnect, false},
      {true, WebErrorStatus::CertificateExpired, false},
  };
  ASSERT_FALSE(start_at(at_seconds(0), OTHER_PAGE));
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    webview->navigated_html.clear();
    webview->raise_navigation_completed(c.success, c.status);
    if (c.shown) {
      EXPECT_EQ(webview->navigated_html, std::vector<std::string>{build_offline_page(OTHER_PAGE)});
    } else {
      EXPECT_TRUE(webview->navigated_html.empty());
    }
  }
}

TEST_F(SiteWebviewTest, FailureBeforeAnySiteStartOffersTheHomeAddress) {
  start_at(at_seconds(0), "https://elsewhere.example/");
  EXPECT_EQ(offline_address(), build_offline_page(HOME_URL));
}

// The engine reports addresses serialised, so a double quote arrives already as %22; an
// apostrophe may arrive as it is.
TEST_F(SiteWebviewTest, OfflinePageEscapesApostrophesOfTheLastSiteAddress) {
  ASSERT_FALSE(start_at(at_seconds(0), HOME_URL + "it's?q=%22a%22"));
  const std::string page = offline_address();
  EXPECT_NE(page.find("<a href=\"" + HOME_URL + "it%27s?q=%22a%22\""), std::string::npos);
  EXPECT_NE(page.find("location.href=\"" + HOME_URL + "it%27s?q=%22a%22\""), std::string::npos);
}

TEST_F(SiteWebviewTest, PermissionsFollowTheKindAndTheRequester) {
  struct Case {
    PermissionKind kind;
    PermissionState for_site;
  };
  const Case cases[] = {
      {PermissionKind::UnknownPermission, PermissionState::Deny},
      {PermissionKind::Microphone, PermissionState::Allow},
      {PermissionKind::Camera, PermissionState::Allow},
      {PermissionKind::Geolocation, PermissionState::Deny},
      {PermissionKind::Notifications, PermissionState::Allow},
      {PermissionKind::OtherSensors, PermissionState::Deny},
      {PermissionKind::ClipboardRead, PermissionState::Allow},
      {PermissionKind::MultipleAutomaticDownloads, PermissionState::Allow},
      {PermissionKind::FileReadWrite, PermissionState::Allow},
      {PermissionKind::Autoplay, PermissionState::Allow},
      {PermissionKind::LocalFonts, PermissionState::Deny},
      {PermissionKind::MidiSystemExclusiveMessages, PermissionState::Deny},
      {PermissionKind::WindowManagement, PermissionState::Deny},
      {static_cast<PermissionKind>(40), PermissionState::Deny},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(webview->raise_permission_requested("https://quiz." + home + "/q/1", c.kind), c.for_site);
    EXPECT_EQ(webview->raise_permission_requested("https://elsewhere.example/", c.kind), PermissionState::Deny);
    EXPECT_EQ(webview->raise_permission_requested("data:text/html,x", c.kind), PermissionState::Deny);
  }
}

TEST_F(SiteWebviewTest, HistoryChangeStoresAndSendsTheBackState) {
  webview->can_go_back_answer = true;
  webview->raise_history_changed();
  EXPECT_TRUE(CAN_BACK.load(std::memory_order_relaxed));

  webview->can_go_back_answer = false;
  webview->raise_history_changed();
  EXPECT_FALSE(CAN_BACK.load(std::memory_order_relaxed));

  webview->can_go_back_answer = true;
  webview->raise_history_changed();
  webview->can_go_back_answer = std::nullopt;  // the read fails
  webview->raise_history_changed();
  EXPECT_FALSE(CAN_BACK.load(std::memory_order_relaxed));

  EXPECT_EQ(emitted, (std::vector<bool>{true, false, true, false}));
}

}  // namespace
}  // namespace lumivaro
