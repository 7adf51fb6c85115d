#include "main/warm_up.h"

#include <curl/curl.h>

#include "main/http_agent.h"
#include "main/site.h"

namespace lumivaro {

namespace {
constexpr long WARM_UP_TIMEOUT_MS = 6000;
}

void warm_up(const std::vector<std::string>& addresses) {
  CURL* agent = new_http_agent();
  if (agent == nullptr) return;
  (void)curl_easy_setopt(agent, CURLOPT_TIMEOUT_MS, WARM_UP_TIMEOUT_MS);
  (void)curl_easy_setopt(agent, CURLOPT_NOBODY, 1L);
  for (const std::string& address : addresses) {
    if (curl_easy_setopt(agent, CURLOPT_URL, address.c_str()) != CURLE_OK) continue;
    (void)curl_easy_perform(agent);
  }
  curl_easy_cleanup(agent);
}

void warm_up_connections() {
  std::vector<std::string> addresses;
  addresses.reserve(SITE_HOSTS.size());
  for (const std::string& host : SITE_HOSTS) addresses.push_back("https://" + host + "/");
  warm_up(addresses);
}

}  // namespace lumivaro
