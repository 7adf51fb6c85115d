#pragma once
// The site navigation start that is still waiting for its page, and the last site address
// whose start was recorded. Both are shared by the site webview's handlers.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "main/monotonic.h"
#include "main/site.h"

namespace lumivaro {

struct PendingStart {
  std::string address;  // exactly as the webview reported it
  MonotonicInstant started_at;
};

// Lock before last_site_url when both are held.
struct PendingNavigation {
  std::mutex mutex;
  std::optional<PendingStart> start;
};

struct LastSiteUrl {
  std::mutex mutex;
  std::string address = HOME_URL;
};

// A second start of the same address while the first is pending and younger than 15 whole
// seconds; redirects never count.
bool is_repeat_start(const std::optional<PendingStart>& pending, std::string_view address, bool is_redirect,
                     MonotonicInstant now);

}  // namespace lumivaro
