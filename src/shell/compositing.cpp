#include "shell/compositing.h"

namespace shell {

bool engine_flags_disable_gpu(std::string_view flags) {
  while (!flags.empty()) {
    const std::size_t end = flags.find(' ');
    std::string_view flag = flags.substr(0, end);
    flags = end == std::string_view::npos ? std::string_view{} : flags.substr(end + 1);
    // The engine takes "--" and "-" as switch prefixes, a value after "=" still sets the switch,
    // and a lone "--" ends the switches.
    if (flag == "--") return false;
    if (flag.starts_with("--")) {
      flag.remove_prefix(2);
    } else if (flag.starts_with("-")) {
      flag.remove_prefix(1);
    } else {
      continue;
    }
    if (flag.substr(0, flag.find('=')) == "disable-gpu") return true;
  }
  return false;
}

Compositing choose_compositing(const CompositingInputs& inputs) {
  if (inputs.quick_backend && !inputs.quick_backend->empty()) {
    return *inputs.quick_backend == "software" ? Compositing::Software : Compositing::OpenGL;
  }
  if (engine_flags_disable_gpu(inputs.engine_flags)) return Compositing::Software;
  return inputs.hardware_gl ? Compositing::OpenGL : Compositing::Software;
}

}  // namespace shell
