#include "main/http_client.h"

#include <curl/curl.h>

namespace lumivaro {

void init_http_client() {
  // A failure shows later as failed requests, which every caller handles.
  (void)curl_global_init(CURL_GLOBAL_DEFAULT);
}

}  // namespace lumivaro
