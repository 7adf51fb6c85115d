#include "shell/permissions.h"

#include <algorithm>

namespace shell {

std::optional<LabelPattern> LabelPattern::compile(std::string_view text) {
  // A label is never empty, so an empty pattern could match nothing and is a mistake.
  if (text.empty()) return std::nullopt;
  LabelPattern pattern;
  pattern.text_ = std::string(text);
  return pattern;
}

bool LabelPattern::matches(std::string_view label) const {
  // Glob matching with one backtrack point: the last "*" seen.
  const std::string_view pattern = text_;
  std::size_t p = 0, l = 0;
  std::size_t star = std::string_view::npos, star_label = 0;
  while (l < label.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
      ++p;
      ++l;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_label = l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++star_label;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool is_shell_command(std::string_view command) { return command.find('.') != std::string_view::npos; }

namespace {

bool any_matches(const std::vector<LabelPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const LabelPattern& p) { return p.matches(label); });
}

bool grant_matches(const Grant& grant, const CallOrigin& origin) {
  const bool context_matches = grant.context == (origin.local ? ExecutionContext::Local : ExecutionContext::Remote);
  if (!context_matches) return false;
  return any_matches(grant.webviews, origin.webview) || any_matches(grant.windows, origin.window);
}

bool any_grant_matches(const std::vector<Grant>& grants, const CallOrigin& origin) {
  return std::any_of(grants.begin(), grants.end(), [&](const Grant& g) { return grant_matches(g, origin); });
}

}  // namespace

bool is_call_allowed(const PermissionTables& tables, std::string_view command, const CallOrigin& origin) {
  const auto entry = std::find_if(tables.commands.begin(), tables.commands.end(),
                                  [&](const ResolvedCommand& c) { return c.command == command; });
  if (entry != tables.commands.end() && any_grant_matches(entry->denied, origin)) return false;
  if (is_shell_command(command)) {
    return entry != tables.commands.end() && any_grant_matches(entry->allowed, origin);
  }
  // The application defines no permissions of its own: its commands pass for local pages only.
  return origin.local;
}

}  // namespace shell
