// Any file content: no crash, no leak; a state that decodes holds a sound device text and
// is written and read back unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "decoded_text_check.h"
#include "notify/state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto state = lumivaro::decode_state(text);
  if (!state) return 0;
  lumivaro::fuzz::check_decoded_text(text, state->device, "the device");
  const std::string written = lumivaro::encode_state(*state);
  const auto reread = lumivaro::decode_state(written);
  if (!reread || !(*reread == *state) || lumivaro::encode_state(*reread) != written) {
    std::fprintf(stderr, "decoded state does not read back: %s\n", written.c_str());
    std::abort();
  }
  return 0;
}
