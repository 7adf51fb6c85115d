#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/site.h"
#include "main/site_address.h"
#include "shell/url.h"

namespace lumivaro {
namespace {

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

const std::string home(HOME_HOST);

TEST(SiteAddress, HomeHostAndItsSubHostsPassOnHttpAndHttps) {
  const std::vector<std::string> site = {
      HOME_URL,
      "http://" + home + "/",
      "https://chat." + home + "/room",
      "https://a.b.c." + home + "/deep",
      "HTTPS://" + upper(home) + "/",
      "https://Quiz." + upper(home) + "/Q?x=1#y",
      "https://" + home + "./",
      // a run of trailing dots, which browsers keep
      "https://" + home + "../",
      "https://chat." + upper(home) + "...:8443/x",
      "https://" + home + ":8443/",
      "https://user:secret@" + home + "/",
      "http://sub." + home + ".:81/path",
  };
  for (const auto& text : site) EXPECT_TRUE(is_site_url_text(text)) << text;
}

TEST(SiteAddress, OtherHostsSchemesAndNonAddressesFail) {
  const std::vector<std::string> foreign = {
      // hosts that only look like the site's
      "https://x" + home + "/",
      "https://" + home + ".evil.test/",
      "https://" + home.substr(1) + "/",
      "https://" + home.substr(home.find('.') + 1) + "/",
      "https://./",
      "https://../",
      // empty or broken labels: no host name at all, whatever they end in
      "https://a.." + home + "/",
      "https://.." + home + "/",
      "https://-a." + home + "/",
      // other schemes on the home host
      "wss://" + home + "/",
      "ftp://" + home + "/",
      "file:///" + home + "/",
      "file://" + home + "/etc",
      // addresses, not names
      "https://127.0.0.1/",
      "https://[::1]/",
      "https://[2001:db8::1]/",
      // not absolute addresses
      "",
      home,
      "/path",
      "relative/" + home,
      "//" + home + "/",
      // the home host anywhere but in the host
      "https://evil.test/." + home,
      "https://evil.test?." + home,
      "https://evil.test#." + home,
      "https://" + home + "@evil.test/",
      "https://" + home + ":443@evil.test/",
      "https://user:" + home + "@evil.test/",
  };
  for (const auto& text : foreign) EXPECT_FALSE(is_site_url_text(text)) << text;
}

// Text a browser reads as a foreign host (or as no address at all) must never count as
// the site's, whatever the parser makes of it.
TEST(SiteAddress, TextBrowsersReadAsForeignNeverPasses) {
  const std::vector<std::string> foreign = {
      // a backslash ends the authority in a browser
      "https://evil.test\\@" + home + "/",
      "https://evil.test\\." + home + "/",
      // tabs and line ends are removed before parsing
      "https://" + home + "\t.evil.test/",
      "https://" + home + "\n.evil.test/",
      "https://" + home + "\r\n.evil.test/",
      " https://evil.test/ ",
      // escapes in a host are decoded before it is checked
      "https://" + home + "%2Eevil.test/",
      "https://" + home + "%2eevil.test/",
      "https://evil.test%2F." + home + "/",
      "https://evil.test%3F." + home + "/",
      "https://evil.test%23." + home + "/",
      "https://evil.test%00." + home + "/",
      "https://" + home + "%40evil.test/",
      // a special scheme without slashes still takes the next name as its host
      "https:evil.test",
      "https:evil.test/." + home,
      "https:/evil.test/." + home,
      "https:\\\\evil.test/." + home,
      // an ideographic full stop is a dot after name mapping
      "https://" + home + "\u3002evil.test/",
  };
  for (const auto& text : foreign) EXPECT_FALSE(is_site_url_text(text)) << text;
}

TEST(SiteAddress, IsSiteUrlAgreesWithTheTextForm) {
  const auto site = shell::Url::parse("https://portfolio." + home + "/me");
  ASSERT_TRUE(site);
  EXPECT_TRUE(is_site_url(*site));
  const auto foreign = shell::Url::parse("https://evil.test/");
  ASSERT_TRUE(foreign);
  EXPECT_FALSE(is_site_url(*foreign));
}

TEST(SiteNavigationFilter, OnlyDocumentsOfTheSiteStayEverythingElseIsRefused) {
  const std::string uuid = "/0f8e6c2a-3b1d-4c5e-9a7b-1d2e3f4a5b6c";
  const std::vector<std::pair<std::string, bool>> cases = {
      {HOME_URL, true},
      {"http://club." + home + "/x", true},
      {"https://" + home + "../x", true},
      // blob and filesystem addresses by the origin that made them
      {"blob:https://" + home + uuid, true},
      {"blob:https://deep.chat." + home + ":8443" + uuid, true},
      {"blob:http://" + home + uuid, true},
      {"BLOB:https://" + home + uuid, true},
      {"filesystem:https://" + home + "/temporary/page.html", true},
      {"blob:https://foreign.test" + uuid, false},
      {"blob:https://" + home + ".foreign.test" + uuid, false},
      {"blob:https://x" + home + uuid, false},
      {"blob:null" + uuid, false},
      {"blob:" + uuid.substr(1), false},
      {"blob:file:///" + home + uuid, false},
      {"blob:blob:https://" + home + uuid, false},
      {"blob:wss://" + home + uuid, false},
      {"filesystem:https://foreign.test/temporary/page.html", false},
      {"filesystem:https://" + home + ".foreign.test/temporary/page.html", false},
      // documents of no site at all
      {"about:blank", false},
      {"about:srcdoc", false},
      {"data:text/plain,hello", false},
      {"DATA:text/plain,hello", false},
      {"data:text/html;base64,PGI+aGk8L2I+", false},
      {"data:text/html,https://" + home + "/", false},
      {"https://foreign.test/", false},
      {"https://" + home + ".foreign.test/", false},
      {"mailto:team@" + home, false},
      {"tel:+15550100", false},
      {"file:///etc/passwd", false},
      {"lumivaro-custom:open", false},
      {"javascript:alert(1)", false},
      {"wss://" + home + "/", false},
  };
  for (const auto& [text, stays] : cases) {
    const auto address = shell::Url::parse(text);
    ASSERT_TRUE(address) << text;
    EXPECT_EQ(allow_site_navigation(*address), stays) << text;
  }
}

// What may reach the system launcher: only what the user asked for, never a site address (it
// loads in the site webview), and only web, mail and telephone addresses.
TEST(OutsideAddresses, OnlyUserAskedWebMailAndTelephoneAddressesLeave) {
  struct Case {
    std::string text;
    bool asked;
    bool leaves;
  };
  const std::vector<Case> cases = {
      {"https://foreign.test/page", true, true},
      {"https://foreign.test/page", false, false},
      {"http://foreign.test/", true, true},
      {"HTTPS://Foreign.TEST/", true, true},
      {"mailto:team@foreign.test", true, true},
      {"mailto:team@foreign.test", false, false},
      {"tel:+15550100", true, true},
      {"tel:+15550100", false, false},
      {"https://foreign.test../x", true, true},
      // the site's own addresses load in the webview instead
      {HOME_URL, true, false},
      {"http://chat." + home + "/", true, false},
      {"https://" + home + "../", true, false},
      // schemes a browser does not hand out
      {"data:text/html,hi", true, false},
      {"blob:https://foreign.test/0f", true, false},
      {"about:blank", true, false},
      {"file:///etc/passwd", true, false},
      {"javascript:alert(1)", true, false},
      {"lumivaro-custom:open", true, false},
      {"ftp://foreign.test/", true, false},
      {"wss://foreign.test/", true, false},
      {"sms:+15550100", true, false},
  };
  for (const Case& c : cases) {
    const auto address = shell::Url::parse(c.text);
    ASSERT_TRUE(address) << c.text;
    EXPECT_EQ(may_open_outside(*address, c.asked), c.leaves) << c.text << (c.asked ? " (asked)" : "");
  }
}

}  // namespace
}  // namespace lumivaro
