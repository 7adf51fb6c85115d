#include <string>

#include "context/generated_context.h"
#include "shell/fatal.h"

namespace lumivaro {

shell::LabelPattern compile_label_pattern(std::string_view text) {
  auto pattern = shell::LabelPattern::compile(text);
  if (!pattern) shell::fatal("invalid label pattern \"" + std::string(text) + "\" in a permission set");
  return *std::move(pattern);
}

}  // namespace lumivaro
