#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/compositing.h"

namespace shell {
namespace {

TEST(CompositingChoice, UserBackendThenEngineFlagsThenHardware) {
  struct Case {
    std::string flags;
    std::optional<std::string> quick_backend;
    bool hardware_gl;
    Compositing expected;
  };
  const std::vector<Case> cases = {
      {"", std::nullopt, true, Compositing::OpenGL},
      {"", std::nullopt, false, Compositing::Software},
      {"--disable-gpu", std::nullopt, true, Compositing::Software},
      {"--disable-dev-shm-usage --disable-gpu --use-fake-device-for-media-stream", std::nullopt, true,
       Compositing::Software},
      {"--enable-logging", std::nullopt, true, Compositing::OpenGL},
      // The user's own choice stands, whatever the machine and the engine's flags say.
      {"", "software", true, Compositing::Software},
      {"--disable-gpu", "rhi", false, Compositing::OpenGL},
      {"", "opengl", false, Compositing::OpenGL},
      {"", "openvg", false, Compositing::OpenGL},
      {"", "Software", true, Compositing::OpenGL},  // the toolkit's names are case-sensitive
      // Set but empty is unset to the toolkit.
      {"", "", false, Compositing::Software},
      {"", "", true, Compositing::OpenGL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_compositing({c.flags, c.quick_backend, c.hardware_gl}), c.expected)
        << "flags '" << c.flags << "', backend " << c.quick_backend.value_or("(unset)") << ", hardware "
        << c.hardware_gl;
  }
}

TEST(CompositingChoice, EngineFlagsReadAsTheEngineReadsThem) {
  struct Case {
    std::string flags;
    bool disables_gpu;
  };
  const std::vector<Case> cases = {
      {"--disable-gpu", true},
      {"-disable-gpu", true},
      {"--disable-gpu=1", true},
      {"  --disable-gpu  ", true},
      {"--no-sandbox --disable-gpu", true},
      {"", false},
      {"--disable-gpu-compositing", false},
      {"--disable-gpu-sandbox", false},
      {"disable-gpu", false},  // an argument, not a switch
      {"--enable-features=disable-gpu", false},
      {"--Disable-GPU", false},       // switch names are lower case on this platform
      {"-- --disable-gpu", false},    // after a lone "--" nothing is a switch
      {"--disable-gpu\t--x", false},  // the engine splits on spaces alone
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine_flags_disable_gpu(c.flags), c.disables_gpu) << "'" << c.flags << "'";
  }
}

}  // namespace
}  // namespace shell
