// The program as the end-to-end suites and the benchmarks run it: the shipped entry, plus the
// probe when LUMIVARO_PROBE names the path of its socket.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "main/entry.h"
#include "probe.h"
#include "shell/test_access.h"

int main(int argc, char** argv) {
  if (const char* path = std::getenv("LUMIVARO_PROBE"); path != nullptr && *path != '\0') {
    // Refused before anything of the program runs.
    if (const auto problem = lumivaro::probe::unusable_path(path)) {
      std::fprintf(stderr, "probe: %s\n", problem->c_str());
      return 2;
    }
    shell::TestAccess::on_started([where = QString::fromLocal8Bit(path)](shell::TestAccess& access) {
      return std::shared_ptr<void>(std::make_shared<lumivaro::probe::Probe>(access, where));
    });
  }
  lumivaro::app_main(argc, argv);
}
