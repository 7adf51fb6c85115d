#include "shell/tray_pixmap.h"

#include <cstddef>

namespace shell {

std::vector<std::uint8_t> argb32_network_order(const Image& image) {
  const std::size_t pixels = std::size_t(image.width) * image.height;
  std::vector<std::uint8_t> out(pixels * 4);
  for (std::size_t i = 0; i < pixels && i * 4 + 3 < image.rgba.size(); ++i) {
    const std::uint8_t* rgba = &image.rgba[i * 4];
    std::uint8_t* argb = &out[i * 4];
    argb[0] = rgba[3];
    argb[1] = rgba[0];
    argb[2] = rgba[1];
    argb[3] = rgba[2];
  }
  return out;
}

}  // namespace shell
