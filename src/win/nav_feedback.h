#pragma once
// What the site webview is built with so the site feels like an app: the page script that
// shows the loading overlay and warms up the other site hosts, and the user agent.

#include <string>
#include <string_view>

#include "context/identity.h"
#include "shell/shell.h"

namespace lumivaro {

inline constexpr std::string_view SITE_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/130.0.0.0 Safari/537.36 Edg/130.0.0.0 LumivaroApp/2.3 (Windows)";
static_assert(SITE_USER_AGENT.size() == 151);
static_assert(SITE_USER_AGENT.ends_with(PRODUCT_TOKEN));

// The page script, with the home host written in.
extern const std::string_view NAV_FEEDBACK_SCRIPT;

// The script text as stored, with the home host written in place of its placeholder.
std::string with_home_host(std::string_view script);

shell::WebviewBuilder add_navigation_feedback_script(shell::WebviewBuilder builder);
shell::WebviewBuilder set_site_user_agent(shell::WebviewBuilder builder);

}  // namespace lumivaro
