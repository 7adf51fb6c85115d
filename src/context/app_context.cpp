#include "context/app_context.h"

#include <memory>
#include <string>
#include <utility>

#include "context/default_icon.h"
#include "context/generated_context.h"
#include "lumivaro_embedded.h"
#include "shell/fatal.h"

namespace lumivaro {

shell::AppContext build_app_context(AssetTable assets) {
  shell::AppContext context;
  context.config = generated_app_config();
  context.assets = std::make_unique<AssetTable>(std::move(assets));
  context.default_window_icon = load_default_window_icon();

  const PackageTexts package = generated_package_texts();
  auto version = shell::SemanticVersion::parse(package.version);
  if (!version) shell::fatal("invalid package version \"" + std::string(package.version) + "\"");
  context.package_info =
      shell::PackageInfo{std::string(package.name), *std::move(version), std::string(package.authors),
                         std::string(package.description), std::string(package.package_name)};

  context.permissions = generated_permission_tables();
  for (std::string_view bundle : embedded::global_script_bundles) context.global_scripts.emplace_back(bundle);
  context.pattern = shell::PagePattern::Plain;
  return context;
}

shell::AppContext run_context_thread(AssetTable assets) { return build_app_context(std::move(assets)); }

}  // namespace lumivaro
