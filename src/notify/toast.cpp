#include "notify/toast.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>

#include "context/identity.h"
#include "lumivaro_embedded.h"
#include "main/site.h"
#include "main/site_address.h"
#include "shell/file_write.h"

namespace lumivaro {
namespace {

// Unicode White_Space, as UTF-8 sequences.
constexpr std::array<std::string_view, 25> WHITE_SPACE = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

bool is_only_white_space(std::string_view text) {
  while (!text.empty()) {
    bool matched = false;
    for (auto space : WHITE_SPACE) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        matched = true;
        break;
      }
    }
    if (!matched) return false;
  }
  return true;
}

}  // namespace

std::string toast_click_link(std::optional<std::string_view> url) {
  if (!url) return HOME_URL;
  const auto parsed = shell::Url::parse(*url);
  if (!parsed || parsed->scheme() != "https" || !is_site_url(*parsed)) return HOME_URL;
  return std::string(*url);
}

std::string toast_title(std::string_view title) {
  if (is_only_white_space(title)) return std::string(PRODUCT_NAME);
  return std::string(title);
}

std::optional<std::string> toast_app_id_in(const std::filesystem::path& applications_folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(applications_folder, error);
  if (error) return std::nullopt;
  const std::string own_entry = std::string(APP_IDENTIFIER) + ".desktop";
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().string();
    const bool desktop_entry = name.ends_with(".desktop");
    if (desktop_entry && (name == own_entry || name.find(PRODUCT_NAME) != std::string::npos)) {
      return std::string(APP_IDENTIFIER);
    }
  }
  return std::nullopt;
}

std::filesystem::path ensure_toast_image_in(const std::filesystem::path& folder) {
  auto path = folder / TOAST_IMAGE_NAME;
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0) return path;
  // A name planted in the meantime is never written through.
  (void)shell::create_new_file(path, embedded::toast_icon_png, 0644);
  return path;
}

}  // namespace lumivaro
