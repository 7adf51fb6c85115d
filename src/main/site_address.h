#pragma once
// What counts as an address of the site, and which foreign addresses may leave for the
// system's default handler.

#include <string_view>

#include "shell/url.h"

namespace lumivaro {

// The home host or a host below it, on http or https. Any thread.
bool is_site_url(const shell::Url& address);
// Text that parses as an absolute address and passes is_site_url. Any thread.
bool is_site_url_text(std::string_view text);

// The schemes a browser hands to the system: web pages, mail and telephone.
bool is_outside_scheme(std::string_view scheme);
// An address goes outside only when the user asked for it, is not the site's, and has one
// of those schemes.
bool may_open_outside(const shell::Url& address, bool user_activation);

// A blob or filesystem address made by a document of the site.
bool has_site_origin(const shell::Url& address);

// Navigation filter of the site webview: the main frame holds only documents of the site,
// from its addresses or from blob and filesystem addresses it made; everything else
// (data and about addresses included, and whatever a foreign frame made) is cancelled.
bool allow_site_navigation(const shell::Url& address);

}  // namespace lumivaro
