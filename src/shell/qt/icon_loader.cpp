/*
 * Decodes every given PNG, chooses the one best suited to the asked size, and scales it to exactly
 * that size as tightly packed RGBA bytes. The icon size reported for the system is a fixed 32.
 */
#include "shell/icon_loader.h"

#include <QByteArray>
#include <QImage>
#include <algorithm>
#include <cstring>
#include <vector>

namespace shell {

std::uint32_t system_icon_size() { return 32; }

Result<Image> load_icon(std::span<const std::string_view> png_images, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return Error{"an icon size must not be zero"};
  std::vector<QImage> decoded;
  for (const std::string_view png : png_images) {
    QImage image;
    // An image that fails to decode is skipped; the rest are still considered.
    if (image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG")) {
      decoded.push_back(std::move(image));
    }
  }
  if (decoded.empty()) return Error{"no image of the icon could be decoded"};

  // The smallest image that covers the size scales down cleanly; failing that, the largest.
  const auto area = [](const QImage& image) { return qint64(image.width()) * image.height(); };
  const auto covers = [&](const QImage& image) {
    return static_cast<std::uint32_t>(image.width()) >= width && static_cast<std::uint32_t>(image.height()) >= height;
  };
  // The search starts from the largest image by area, which stays the choice when no image covers
  // the size. For a 32x32 request with images of 16, 48 and 64 pixels, 64 is the start, and 48
  // replaces it because it covers the size with less area.
  const QImage* chosen = &*std::max_element(decoded.begin(), decoded.end(),
                                            [&](const QImage& a, const QImage& b) { return area(a) < area(b); });
  for (const QImage& image : decoded) {
    if (covers(image) && (!covers(*chosen) || area(image) < area(*chosen))) chosen = &image;
  }

  // Aspect is ignored, so a non-square image is stretched to the asked width and height.
  const QImage scaled =
      chosen->scaled(static_cast<int>(width), static_cast<int>(height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
          .convertToFormat(QImage::Format_RGBA8888);
  Image out;
  out.width = width;
  out.height = height;
  out.rgba.resize(std::size_t(width) * height * 4);
  const std::size_t row_bytes = std::size_t(width) * 4;
  for (std::uint32_t y = 0; y < height; ++y) {
    // Copies exactly width*4 bytes of each scan line, so the output has no per-row padding.
    std::memcpy(out.rgba.data() + y * row_bytes, scaled.constScanLine(static_cast<int>(y)), row_bytes);
  }
  return out;
}

}  // namespace shell
