#include "shell/autostart_entry.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>

#include "shell/file_write.h"

namespace shell::autostart_entry {
namespace {

Error error_of(const std::string& what, int error_number) {
  return Error{what + ": " + std::generic_category().message(error_number)};
}

// The value escapes every string of a desktop entry has (\s is not needed: we never
// write leading spaces outside quotes).
std::string escape_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// One argument of Exec, quoted in whole: inside the quotes ", `, $ and \ take a backslash,
// and % is doubled so it is never read as a field code.
std::string quote_argument(std::string_view argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

Result<std::filesystem::path> entry_path(const std::string& entry_name) {
  if (entry_name.empty() || entry_name == "." || entry_name == ".." || entry_name.find('/') != std::string::npos ||
      has_nul(entry_name)) {
    return Error{"invalid autostart entry name \"" + entry_name + "\""};
  }
  std::filesystem::path config;
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  // A relative value is invalid and ignored, as the base directory rules say.
  if (config_home != nullptr && config_home[0] == '/') {
    config = config_home;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return Error{"no home folder for the autostart entry"};
    config = std::filesystem::path(home) / ".config";
  }
  return config / "autostart" / (entry_name + ".desktop");
}

Status enable(const std::string& entry_name, const std::string& display_name, const std::filesystem::path& program,
              const std::vector<std::string>& arguments) {
  Result<std::filesystem::path> path = entry_path(entry_name);
  if (!path) return path.error();
  if (!program.is_absolute()) return Error{"autostart program path is not absolute: " + program.string()};
  if (has_nul(display_name) || has_nul(program.string())) return Error{"autostart entry text holds a NUL"};

  std::string exec = quote_argument(program.string());
  for (const std::string& argument : arguments) {
    if (has_nul(argument)) return Error{"autostart argument holds a NUL"};
    exec += ' ';
    exec += quote_argument(argument);
  }
  const std::string content =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=" +
      escape_value(display_name) +
      "\n"
      "Exec=" +
      escape_value(exec) +
      "\n"
      "X-GNOME-Autostart-enabled=true\n";

  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return Error{"cannot create " + path->parent_path().string() + ": " + ec.message()};
  return replace_file(path.value(), content, 0644);
}

Status disable(const std::string& entry_name) {
  Result<std::filesystem::path> path = entry_path(entry_name);
  if (!path) return path.error();
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) return error_of("cannot remove " + path->string(), errno);
  return {};
}

Result<bool> is_enabled(const std::string& entry_name) {
  Result<std::filesystem::path> path = entry_path(entry_name);
  if (!path) return path.error();
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path.value(), ec);
  if (status.type() == std::filesystem::file_type::not_found) return false;
  if (ec) return Error{"cannot read " + path->string() + ": " + ec.message()};
  std::ifstream file(path.value());
  if (!file) return Error{"cannot read " + path->string()};
  // Hidden=true (the standard way to switch an entry off) and the desktop's own
  // switch both keep the program from starting.
  bool in_entry_group = false;
  bool enabled = true;
  std::string line;
  while (std::getline(file, line)) {
    const std::string_view text = trim(line);
    if (text.empty() || text.front() == '#') continue;
    if (text.front() == '[') {
      in_entry_group = text == "[Desktop Entry]";
      continue;
    }
    if (!in_entry_group) continue;
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trim(text.substr(0, equals));
    const std::string_view value = trim(text.substr(equals + 1));
    if (key == "Hidden") enabled = enabled && value != "true";
    if (key == "X-GNOME-Autostart-enabled") enabled = enabled && value != "false";
  }
  if (file.bad()) return Error{"cannot read " + path->string()};
  return enabled;
}

}  // namespace shell::autostart_entry
