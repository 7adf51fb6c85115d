#pragma once
// The HTTP client's process-wide state.

namespace lumivaro {

// Once, on the main thread, before any thread that makes requests starts.
void init_http_client();

}  // namespace lumivaro
