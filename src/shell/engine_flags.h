#pragma once
// The engine's command-line flags as its environment variable hands them over. Internal to the
// shell; the rewriting is pure, the environment is not.

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The value the engine takes for the switch `name` (without its dashes): the last one before a
// lone "--", quotes dropped, empty for a switch without "="; none when the flags do not set it.
std::optional<std::string> engine_switch_value(std::string_view flags, std::string_view name);

// The flags with `feature` added to the engine's blink features to turn off. The engine keeps
// only the last value of a switch, so the user's own list is carried into the one that now
// comes last, before a lone "--" (which ends the switches).
std::string engine_flags_disabling_blink_feature(std::string_view flags, std::string_view feature);

// The flags with the switch `name` (without its dashes, and without a value) as their last
// switch; as they are when they already set it.
std::string engine_flags_with_switch(std::string_view flags, std::string_view name);

// Sets the engine's flags variable for as long as it lives (the engine reads it once, as it
// starts), then gives it back as it was, so that programs started later inherit none of it.
class EngineFlagsOverride {
 public:
  explicit EngineFlagsOverride(const std::string& flags);
  ~EngineFlagsOverride();
  EngineFlagsOverride(const EngineFlagsOverride&) = delete;
  EngineFlagsOverride& operator=(const EngineFlagsOverride&) = delete;

  // The variable's value before, none when it was unset.
  static std::optional<std::string> current();

 private:
  std::optional<std::string> before_;
};

}  // namespace shell
