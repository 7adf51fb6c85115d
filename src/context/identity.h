#pragma once
// The program's identity, fixed at build time.

#include <string_view>

namespace lumivaro {

inline constexpr std::string_view PRODUCT_NAME = "لومیوا";
inline constexpr std::string_view APP_IDENTIFIER = "top.lumivaro.app";
inline constexpr std::string_view MAIN_BINARY_NAME = "Lumivaro";
inline constexpr std::string_view APP_VERSION = "2.3.0";
inline constexpr std::string_view PACKAGE_DESCRIPTION = "Lumivaro desktop app";
inline constexpr std::string_view BUILD_PACKAGE_NAME = "lumivaro";
// The site webview's user agent ends with it; the poller sends it alone.
inline constexpr std::string_view PRODUCT_TOKEN = "LumivaroApp/2.3 (Windows)";

}  // namespace lumivaro
