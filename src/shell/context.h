#pragma once
// What the application hands the shell at run: configuration, assets, icon, permissions.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/geometry.h"
#include "shell/permissions.h"
#include "shell/semantic_version.h"

namespace shell {

struct AppConfig {
  std::string product_name;
  std::string main_binary_name;
  std::string version;
  std::string identifier;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  bool global_script_object = false;
};

struct PackageInfo {
  std::string name;  // names the start-at-login entry
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;  // the build package
};

// The files served to local pages, keyed by "/" + path.
class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  virtual void setup() = 0;
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
  virtual void iterate(const std::function<void(std::string_view key, std::string_view stored)>& visit) const = 0;
  virtual std::vector<std::string> content_security_hashes(std::string_view page) const = 0;
};

enum class PagePattern { Plain };

struct AppContext {
  AppConfig config;
  std::unique_ptr<AssetProvider> assets;
  std::optional<Image> default_window_icon;
  PackageInfo package_info;
  PermissionTables permissions;
  std::vector<std::string> global_scripts;  // in injection order
  PagePattern pattern = PagePattern::Plain;
};

}  // namespace shell
