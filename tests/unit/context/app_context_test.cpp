#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "context/app_context.h"
#include "context/default_icon.h"
#include "context/identity.h"
#include "lumivaro_embedded.h"

namespace {

namespace fs = std::filesystem;

// Everything of a context that can be compared, as text.
std::string describe(const shell::AppContext& context) {
  std::ostringstream out;
  const auto& c = context.config;
  out << c.product_name << '|' << c.main_binary_name << '|' << c.version << '|' << c.identifier << '|'
      << c.frontend_dist << '|' << c.global_script_object << '\n';
  for (const auto& icon : c.bundle_icons) out << "bundle icon " << icon << '\n';
  const auto& p = context.package_info;
  out << p.name << '|' << p.version.major << '.' << p.version.minor << '.' << p.version.patch << '-'
      << p.version.pre_release << '+' << p.version.build << '|' << p.authors << '|' << p.description << '|'
      << p.package_name << '\n';
  context.assets->iterate([&](std::string_view key, std::string_view stored) {
    out << "asset " << key << ' ' << std::hash<std::string_view>{}(stored) << '\n';
  });
  if (context.default_window_icon) {
    const auto& icon = *context.default_window_icon;
    out << "icon " << icon.width << 'x' << icon.height << ' '
        << std::hash<std::string_view>{}(
               std::string_view(reinterpret_cast<const char*>(icon.rgba.data()), icon.rgba.size()))
        << '\n';
  }
  for (const auto& m : context.permissions.manifests) {
    out << "manifest " << m.name << ' ' << m.permissions.size() << ' ' << m.default_set.size() << '\n';
  }
  for (const auto& command : context.permissions.commands) {
    out << "command " << command.command;
    for (const auto& grant : command.allowed) {
      out << " [" << (grant.context == shell::ExecutionContext::Local ? "local" : "remote");
      for (const auto& w : grant.windows) out << " window " << w.text();
      for (const auto& w : grant.webviews) out << " webview " << w.text();
      out << ']';
    }
    out << '\n';
  }
  for (const auto& script : context.global_scripts) out << "script " << std::hash<std::string>{}(script) << '\n';
  out << "pattern " << static_cast<int>(context.pattern) << '\n';
  return out.str();
}

class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(AppContext, SameWhateverTheWorkingFolderAndEnvironment) {
  const std::string here = describe(lumivaro::build_app_context(lumivaro::embedded_asset_table()));

  const fs::path elsewhere = fs::temp_directory_path() / ("lumivaro-context-" + std::to_string(::getpid()));
  fs::create_directories(elsewhere / "dist");
  const fs::path previous = fs::current_path();
  std::string there;
  {
    ScopedEnvironment home("HOME", elsewhere.c_str());
    ScopedEnvironment data("XDG_DATA_HOME", (elsewhere / "data").c_str());
    ScopedEnvironment config("XDG_CONFIG_HOME", (elsewhere / "config").c_str());
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnvironment appdata("APPDATA", (elsewhere / "roaming").c_str());
    fs::current_path(elsewhere);
    there = describe(lumivaro::run_context_thread(lumivaro::embedded_asset_table()));
    fs::current_path(previous);
  }
  fs::remove_all(elsewhere);
  EXPECT_EQ(here, there);
}

TEST(AppContext, HoldsTheProgramsConfigurationAndPackage) {
  const auto context = lumivaro::build_app_context(lumivaro::embedded_asset_table());
  EXPECT_EQ(context.config.product_name, lumivaro::PRODUCT_NAME);
  EXPECT_EQ(context.config.product_name.size(), 12u);
  EXPECT_EQ(context.config.main_binary_name, "Lumivaro");
  EXPECT_EQ(context.config.version, "2.3.0");
  EXPECT_EQ(context.config.identifier, "top.lumivaro.app");
  EXPECT_EQ(context.config.frontend_dist, "../dist");
  EXPECT_EQ(context.config.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                                   "icons/128x128@2x.png", "icons/icon.ico"}));
  EXPECT_TRUE(context.config.global_script_object);

  EXPECT_EQ(context.package_info.name, lumivaro::PRODUCT_NAME);
  EXPECT_EQ(context.package_info.version, (shell::SemanticVersion{2, 3, 0, "", ""}));
  EXPECT_EQ(context.package_info.authors, "");
  EXPECT_EQ(context.package_info.description, "Lumivaro desktop app");
  EXPECT_EQ(context.package_info.package_name, "lumivaro");

  ASSERT_EQ(context.global_scripts.size(), lumivaro::embedded::global_script_bundles.size());
  for (std::size_t i = 0; i < context.global_scripts.size(); ++i) {
    EXPECT_EQ(context.global_scripts[i], lumivaro::embedded::global_script_bundles[i]);
  }
  EXPECT_EQ(context.pattern, shell::PagePattern::Plain);
}

TEST(DefaultWindowIcon, Is32By32RgbaWhenTheIconsExist) {
  if (lumivaro::embedded::window_icon_pngs.empty()) GTEST_SKIP() << "no window icons embedded yet";
  const auto icon = lumivaro::load_default_window_icon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  EXPECT_EQ(icon->rgba.size(), 32u * 32u * 4u);

  const auto context = lumivaro::build_app_context(lumivaro::embedded_asset_table());
  ASSERT_TRUE(context.default_window_icon);
  EXPECT_EQ(context.default_window_icon->rgba, icon->rgba);
}

}  // namespace
