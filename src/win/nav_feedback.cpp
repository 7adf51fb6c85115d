#include "win/nav_feedback.h"

#include <boost/algorithm/string/replace.hpp>
#include <string>

#include "lumivaro_embedded.h"
#include "main/site.h"

namespace lumivaro {

namespace {

constexpr std::string_view HOME_HOST_PLACEHOLDER = "__HOME_HOST__";

const std::string& nav_feedback_script_text() {
  static const std::string text = with_home_host(embedded::nav_feedback_js);
  return text;
}

}  // namespace

// The home host is a build option while the script is a plain file, so it is written in here.
std::string with_home_host(std::string_view script) {
  return boost::algorithm::replace_all_copy(std::string(script), HOME_HOST_PLACEHOLDER, HOME_HOST);
}

const std::string_view NAV_FEEDBACK_SCRIPT = nav_feedback_script_text();

shell::WebviewBuilder add_navigation_feedback_script(shell::WebviewBuilder builder) {
  builder.initialization_script(nav_feedback_script_text(), true);
  return builder;
}

shell::WebviewBuilder set_site_user_agent(shell::WebviewBuilder builder) {
  builder.user_agent(std::string(SITE_USER_AGENT));
  return builder;
}

}  // namespace lumivaro
