#include "shell/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace shell {
namespace {

void write_line(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stdout);
  std::fflush(stderr);
}

}  // namespace

void fatal(std::string_view message) {
  write_line(message);
  std::abort();
}

void end_process(std::string_view message, int status) {
  write_line(message);
  std::_Exit(status);
}

}  // namespace shell
