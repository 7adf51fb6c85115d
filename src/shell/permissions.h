#pragma once
// The command bridge's permission model and its decision, kept apart from Qt so that it
// is tested without a page.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// A label with optional "*" (any run) and "?" (one byte) wildcards.
class LabelPattern {
 public:
  static std::optional<LabelPattern> compile(std::string_view text);
  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

enum class ExecutionContext { Local, Remote };

struct Grant {
  ExecutionContext context = ExecutionContext::Local;
  std::vector<LabelPattern> windows;
  std::vector<LabelPattern> webviews;
};

// "allow-" or "deny-" and a command with "_" written as "-".
struct Permission {
  std::string identifier;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct PermissionManifest {
  std::string name;
  std::vector<Permission> permissions;
  std::vector<std::string> default_set;
};

// A shell command, written "group.command" (for example "window.minimize").
struct ResolvedCommand {
  std::string command;
  std::vector<Grant> allowed;
  std::vector<Grant> denied;
};

struct PermissionTables {
  std::vector<PermissionManifest> manifests;
  std::vector<ResolvedCommand> commands;
};

struct CallOrigin {
  bool local = false;  // served from the local page scheme
  std::string webview;
  std::string window;
};

// Shell commands hold a ".", the application's own commands do not.
bool is_shell_command(std::string_view command);

// Whether the shell lets the call through (application commands included).
bool is_call_allowed(const PermissionTables& tables, std::string_view command, const CallOrigin& origin);

}  // namespace shell
