#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "shell/tray_pixmap.h"

namespace shell {
namespace {

TEST(TrayPixmap, EachPixelBecomesAlphaRedGreenBlueInRowOrder) {
  struct Case {
    const char* name;
    Image image;
    std::vector<std::uint8_t> argb;
  };
  const std::vector<Case> cases = {
      {"two by two",
       {{1, 2, 3, 4, 10, 20, 30, 40, 250, 251, 252, 253, 0, 0, 0, 255}, 2, 2},
       {4, 1, 2, 3, 40, 10, 20, 30, 253, 250, 251, 252, 255, 0, 0, 0}},
      {"empty", {{}, 0, 0}, {}},
      // Never read past the pixels there are.
      {"short buffer", {{9, 8, 7, 6}, 2, 1}, {6, 9, 8, 7, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(argb32_network_order(c.image), c.argb);
  }
}

}  // namespace
}  // namespace shell
