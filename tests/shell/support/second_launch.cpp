#include "support/second_launch.h"

#include <cstdio>
#include <cstdlib>

#include "shell/shell.h"
#include "support/shell_child.h"

namespace lumivaro::shell_testing {

void second_launch(int argc, char** argv) {
  shell::AppBuilder builder;
  builder.single_instance([](const shell::ShellHandle&, std::vector<std::string>, std::string) {
    std::fprintf(stderr, "second launch: was handed a launch itself\n");
  });
  builder.setup([](const shell::ShellHandle& handle) -> shell::Status {
    std::fprintf(stderr, "second launch: found no running copy and became the primary\n");
    handle.exit(7);
    return {};
  });
  const shell::Error error = builder.run(test_context({}), argc, argv);
  std::fprintf(stderr, "second launch: %s\n", error.message.c_str());
  std::_Exit(6);
}

}  // namespace lumivaro::shell_testing
