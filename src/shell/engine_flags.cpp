#include "shell/engine_flags.h"

#include <cstdlib>
#include <vector>

namespace shell {
namespace {

constexpr const char* FLAGS_VARIABLE = "QTWEBENGINE_CHROMIUM_FLAGS";
constexpr std::string_view SWITCH = "disable-blink-features";

struct Token {
  std::string_view text;  // as written, quotes included
  std::string value;      // as the engine reads it: quotes dropped
};

// Split as the engine splits the variable: at spaces outside double quotes, the quotes dropped.
std::vector<Token> tokens_of(std::string_view flags) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < flags.size()) {
    if (flags[i] == ' ') {
      ++i;
      continue;
    }
    const std::size_t start = i;
    std::string value;
    bool quoted = false;
    for (; i < flags.size() && (quoted || flags[i] != ' '); ++i) {
      if (flags[i] == '"') {
        quoted = !quoted;
      } else {
        value += flags[i];
      }
    }
    tokens.push_back({flags.substr(start, i - start), std::move(value)});
  }
  return tokens;
}

// The value of the switch `name` ("--" or "-" prefix) that the token sets, none for any other token.
std::optional<std::string> switch_value(const std::string& token, std::string_view name) {
  std::string_view text = token;
  if (text.starts_with("--")) {
    text.remove_prefix(2);
  } else if (text.starts_with("-")) {
    text.remove_prefix(1);
  } else {
    return std::nullopt;
  }
  const std::size_t equals = text.find('=');
  if (text.substr(0, equals) != name) return std::nullopt;
  return equals == std::string_view::npos ? std::string() : std::string(text.substr(equals + 1));
}

// Where the switches end: at a lone "--", or after the last token.
std::size_t switches_end(const std::vector<Token>& tokens) {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].value == "--") return i;
  }
  return tokens.size();
}

std::optional<std::string> last_switch_value(const std::vector<Token>& tokens, std::size_t end, std::string_view name) {
  std::optional<std::string> last;
  for (std::size_t i = 0; i < end; ++i) {
    if (auto value = switch_value(tokens[i].value, name)) last = std::move(value);
  }
  return last;
}

// The tokens as written, with `text` as the last switch: before a lone "--".
std::string with_last_switch(const std::vector<Token>& tokens, std::size_t end, std::string_view text) {
  std::string out;
  auto add = [&out](std::string_view part) {
    if (!out.empty()) out += ' ';
    out += part;
  };
  for (std::size_t i = 0; i < end; ++i) add(tokens[i].text);
  add(text);
  for (std::size_t i = end; i < tokens.size(); ++i) add(tokens[i].text);
  return out;
}

}  // namespace

std::optional<std::string> engine_switch_value(std::string_view flags, std::string_view name) {
  const std::vector<Token> tokens = tokens_of(flags);
  return last_switch_value(tokens, switches_end(tokens), name);
}

std::string engine_flags_disabling_blink_feature(std::string_view flags, std::string_view feature) {
  const std::vector<Token> tokens = tokens_of(flags);
  const std::size_t end = switches_end(tokens);
  std::string features = last_switch_value(tokens, end, SWITCH).value_or("");
  if (!features.empty()) features += ',';
  features += feature;
  std::string merged = "--" + std::string(SWITCH) + '=';
  merged += features.find(' ') == std::string::npos ? features : '"' + features + '"';
  return with_last_switch(tokens, end, merged);
}

std::string engine_flags_with_switch(std::string_view flags, std::string_view name) {
  const std::vector<Token> tokens = tokens_of(flags);
  const std::size_t end = switches_end(tokens);
  if (last_switch_value(tokens, end, name)) return std::string(flags);
  return with_last_switch(tokens, end, "--" + std::string(name));
}

EngineFlagsOverride::EngineFlagsOverride(const std::string& flags) : before_(current()) {
  ::setenv(FLAGS_VARIABLE, flags.c_str(), 1);
}

EngineFlagsOverride::~EngineFlagsOverride() {
  if (before_) {
    ::setenv(FLAGS_VARIABLE, before_->c_str(), 1);
  } else {
    ::unsetenv(FLAGS_VARIABLE);
  }
}

std::optional<std::string> EngineFlagsOverride::current() {
  const char* value = std::getenv(FLAGS_VARIABLE);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace shell
