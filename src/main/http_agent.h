#pragma once
// The program's HTTP agents: the settings every one of them has, and the HTTP client's
// process-wide state.

#include <curl/curl.h>

namespace lumivaro {

// Once, on the main thread, before any thread that makes requests starts.
void init_http_client();

// A new easy handle with the settings all the program's agents have, or null. Each handle
// reads the system's CA bundle once for its whole life, not once per connection.
CURL* new_http_agent();

}  // namespace lumivaro
