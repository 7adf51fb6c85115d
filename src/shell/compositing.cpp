#include "shell/compositing.h"

#include "shell/engine_flags.h"

namespace shell {

bool engine_flags_disable_gpu(std::string_view flags) { return engine_switch_value(flags, "disable-gpu").has_value(); }

Compositing choose_compositing(const CompositingInputs& inputs) {
  if (inputs.quick_backend && !inputs.quick_backend->empty()) {
    return *inputs.quick_backend == "software" ? Compositing::Software : Compositing::OpenGL;
  }
  if (engine_flags_disable_gpu(inputs.engine_flags)) return Compositing::Software;
  return inputs.hardware_gl ? Compositing::OpenGL : Compositing::Software;
}

}  // namespace shell
