#pragma once
// What counts as an address of the site, and how the site webview keeps to it: foreign
// addresses leave for the system's default handler.

#include <string_view>

#include "shell/shell.h"
#include "shell/url.h"

namespace lumivaro {

// The home host or a host below it, on http or https. Any thread.
bool is_site_url(const shell::Url& address);
// Text that parses as an absolute address and passes is_site_url. Any thread.
bool is_site_url_text(std::string_view text);

// Navigation filter of the site webview: site addresses and the in-page schemes stay,
// everything else opens outside and is cancelled.
bool allow_site_navigation(const shell::Url& address);

// New-window handler of the site webview: a site address continues in the site webview,
// anything else opens outside; no window is ever made.
shell::NewWindowResponse route_new_window(const shell::ShellHandle& handle, shell::Url address,
                                          const shell::NewWindowFeatures& features);

}  // namespace lumivaro
