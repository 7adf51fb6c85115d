#pragma once
// Which scene-graph backend composites the webviews. Without a GPU, OpenGL runs on a software
// rasteriser that costs start-up time, CPU and memory for the same pixels the toolkit's own
// software backend paints. Internal to the shell; the choice is pure, the probing is not.

#include <optional>
#include <string>
#include <string_view>

namespace shell {

enum class Compositing { Software, OpenGL };

struct CompositingInputs {
  std::string engine_flags;                  // the engine's command-line flags, as the environment gives them
  std::optional<std::string> quick_backend;  // the user's own QT_QUICK_BACKEND, when set
  bool hardware_gl = false;                  // a GPU whose OpenGL is not a software rasteriser
};

// The user's explicit backend wins ("software" is software, any other one keeps the OpenGL
// set-up the engine expects); then an engine told to run without its GPU, or a machine without
// hardware OpenGL, composites in software.
Compositing choose_compositing(const CompositingInputs& inputs);

// Whether the engine's flags turn its GPU off.
bool engine_flags_disable_gpu(std::string_view flags);

}  // namespace shell
