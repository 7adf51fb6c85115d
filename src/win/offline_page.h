#pragma once
// The page the site webview shows in place of a site page that failed to load.

#include <string>
#include <string_view>

namespace lumivaro {

// The document, with the placeholder __URL__ where the address to try again goes (twice).
extern const std::string_view OFFLINE_PAGE;

// OFFLINE_PAGE for the address: quotes and apostrophes become %22 and %27 so the address
// cannot end the quoted href or script string early; nothing else is changed.
std::string build_offline_page(std::string_view last_site_url);

}  // namespace lumivaro
