#pragma once
// How the site webview keeps to the site: foreign addresses the user asked for leave for the
// system's default handler.

#include "shell/shell.h"
#include "shell/url.h"

namespace lumivaro {

// What the site webview does with a navigation its filter refused: it opens outside when it
// may.
void leave_site(const shell::RefusedNavigation& refused);

// New-window handler of the site webview: a site address continues in the site webview, any
// other opens outside when it may; no window is ever made.
shell::NewWindowResponse route_new_window(const shell::ShellHandle& handle, const shell::Url& address,
                                          const shell::NewWindowFeatures& features);

}  // namespace lumivaro
