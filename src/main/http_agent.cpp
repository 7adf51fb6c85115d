#include "main/http_agent.h"

namespace lumivaro {

void init_http_client() {
  // A failure shows later as failed requests, which every caller handles.
  (void)curl_global_init(CURL_GLOBAL_DEFAULT);
}

CURL* new_http_agent() {
  CURL* agent = curl_easy_init();
  if (agent == nullptr) return nullptr;
  // Time-outs by signal are unsafe beside other threads.
  (void)curl_easy_setopt(agent, CURLOPT_NOSIGNAL, 1L);
  // Debian's libcurl also names the CA folder, and a CA folder turns off libcurl's cache of
  // the parsed store, so every connection would parse the whole bundle again. The bundle
  // holds the same certificates; the folder is left alone where there is no bundle.
  const char* bundle = nullptr;
  if (curl_easy_getinfo(agent, CURLINFO_CAINFO, &bundle) == CURLE_OK && bundle != nullptr && *bundle != '\0') {
    (void)curl_easy_setopt(agent, CURLOPT_CAPATH, nullptr);
  }
  return agent;
}

}  // namespace lumivaro
