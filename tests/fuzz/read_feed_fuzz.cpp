// Any body: no crash, no leak; a body that decodes holds only sound texts and reads back
// the same when written out again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "decoded_text_check.h"
#include "fuzz_feed_text.h"
#include "notify/feed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto feed = lumivaro::read_feed(body);
  if (!feed) return 0;
  for (const lumivaro::Item& item : feed->items()) {
    lumivaro::fuzz::check_decoded_text(body, item.title, "an item's title");
    lumivaro::fuzz::check_decoded_text(body, item.body, "an item's body");
    if (item.url) lumivaro::fuzz::check_decoded_text(body, *item.url, "an item's url");
  }
  const std::string again = lumivaro::fuzz::feed_as_json(*feed);
  const auto reread = lumivaro::read_feed(again);
  if (!reread || !(*reread == *feed)) {
    std::fprintf(stderr, "decoded feed does not read back: %s\n", again.c_str());
    std::abort();
  }
  return 0;
}
