#pragma once
// The context values generated at build time from config/ (see tools/gen_context.py).

#include <string_view>

#include "shell/context.h"
#include "shell/permissions.h"

namespace lumivaro {

struct PackageTexts {
  std::string_view name;
  std::string_view version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

shell::AppConfig generated_app_config();
PackageTexts generated_package_texts();

// The shell's manifests, then the resolved grants of the program's permission sets. Label
// patterns are compiled here; one that does not compile ends the program.
shell::PermissionTables generated_permission_tables();

// A label pattern of a permission set; fatal when it does not compile.
shell::LabelPattern compile_label_pattern(std::string_view text);

}  // namespace lumivaro
