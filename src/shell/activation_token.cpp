#include "shell/activation_token.h"

#include <charconv>
#include <cstdlib>

namespace shell {

std::string launch_activation_token() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
  }
  return {};
}

std::optional<std::uint32_t> startup_id_time(std::string_view startup_id) {
  constexpr std::string_view MARK = "_TIME";
  const std::size_t at = startup_id.rfind(MARK);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view digits = startup_id.substr(at + MARK.size());
  std::uint32_t time = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
  if (error != std::errc{} || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return time;
}

}  // namespace shell
