#include "context/default_icon.h"

#include <cstdint>

#include "lumivaro_embedded.h"
#include "shell/icon_loader.h"

namespace lumivaro {

namespace {

constexpr std::uint32_t FALLBACK_ICON_SIZE = 32;

}  // namespace

std::optional<shell::Image> load_default_window_icon() {
  std::uint32_t size = shell::system_icon_size();
  if (size < 1) size = FALLBACK_ICON_SIZE;
  // The embedded PNGs carry their own alpha and decode straight to RGBA: no mask, no byte swap.
  auto icon = shell::load_icon(embedded::window_icon_pngs, size, size);
  if (!icon) return std::nullopt;
  return std::move(icon).value();
}

}  // namespace lumivaro
