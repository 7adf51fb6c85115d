#pragma once
// Taking the focus the desktop granted a launch, under its activation token. Internal to the shell.

#include <string>

namespace shell {

// Main thread, with the application: the next activation of a window goes out under the token.
void use_activation_token(const std::string& token);

}  // namespace shell
