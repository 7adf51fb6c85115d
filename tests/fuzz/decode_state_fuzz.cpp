// Any file content: no crash, no leak, and a state that decodes is written and read back
// unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "notify/state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto state = lumivaro::decode_state(text);
  if (!state) return 0;
  const std::string written = lumivaro::encode_state(*state);
  const auto reread = lumivaro::decode_state(written);
  if (!reread || !(*reread == *state) || lumivaro::encode_state(*reread) != written) {
    std::fprintf(stderr, "decoded state does not read back: %s\n", written.c_str());
    std::abort();
  }
  return 0;
}
