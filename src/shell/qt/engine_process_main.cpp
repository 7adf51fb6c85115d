// The program's helper for the engine's child processes: the engine's own process entry, after
// the loader's relocation tables are handed back. Renderers fork from the zygote this starts, so
// none of them maps those pages either.

#include <QCoreApplication>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "shell/relocation_tables.h"

// Exported by the engine's library without a public header; the engine's own helper calls them.
namespace QtWebEngineCore {
int processMain(int argc, const char** argv);
}
namespace sandbox {
tm* localtime_override(const time_t* time);
tm* localtime_r_override(const time_t* time, tm* result);
}  // namespace sandbox

// A sandboxed renderer cannot read the time zone: its library asks the browser through these,
// which must come from the executable to take the C library's place.
extern "C" tm* localtime(const time_t* time) noexcept { return sandbox::localtime_override(time); }
extern "C" tm* localtime_r(const time_t* time, tm* result) noexcept {
  return sandbox::localtime_r_override(time, result);
}

int main(int argc, const char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "%s: the engine starts this helper; it does nothing on its own\n", argc > 0 ? argv[0] : "");
    return 2;
  }
  shell::release_relocation_tables();
  // The engine rewrites its argv in place for the process title; the toolkit keeps a copy.
  std::vector<std::string> words(argv, argv + argc);
  std::vector<char*> toolkit_argv;
  toolkit_argv.reserve(words.size() + 1);
  for (std::string& word : words) toolkit_argv.push_back(word.data());
  toolkit_argv.push_back(nullptr);
  int toolkit_argc = argc;
  const QCoreApplication application(toolkit_argc, toolkit_argv.data());
  return QtWebEngineCore::processMain(argc, argv);
}
