#pragma once
// What an item's desktop notification shows, and where its click leads.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumivaro {

inline constexpr const char* TOAST_IMAGE_NAME = "lumivaro-notify-icon.png";

// The item's address when it is an https site address, else HOME_URL.
std::string toast_click_link(std::optional<std::string_view> url);

// The item's title, or PRODUCT_NAME when it is only white space.
std::string toast_title(std::string_view title);

// APP_IDENTIFIER when the user's applications folder holds the program's entry; otherwise
// none, and the notification goes out under the fallback identity.
std::optional<std::string> toast_app_id_in(const std::filesystem::path& applications_folder);

// The toast image in the user's temporary folder, written once when missing.
std::filesystem::path ensure_toast_image_in(const std::filesystem::path& folder);

}  // namespace lumivaro
