// One running copy: a second start hands its arguments and working folder to the running copy,
// whose callback gets them, and ends with 0; the running copy takes every later start the same way.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell.h"
#include "support/second_launch.h"
#include "support/shell_child.h"

extern char** environ;

namespace {

using namespace lumivaro::shell_testing;

struct Launch {
  std::vector<std::string> arguments;  // after the program and the flag
  std::string folder;                  // under the home
};

const std::vector<Launch> LAUNCHES = {
    {{"alpha", "two words", "--minimized", "\xC3\xBCn\xC3\xAF \"q\" $HOME", ""}, "hand over \xC3\xBC"},
    {{}, "second"},
};

// The exit status of a second start in `folder`, or -1 when it could not be started.
int start_second(const std::string& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& folder) {
  std::vector<std::string> texts = arguments;
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct HandOver {
  std::vector<std::string> arguments;
  std::string folder;
};

void hand_over_scenario() {
  isolate_environment();
  start_watchdog(90, "second starts handing over to the running copy");
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::filesystem::path home = std::getenv("HOME");

  auto checks = std::make_shared<Checks>();
  auto handed = std::make_shared<std::vector<HandOver>>();
  shell::AppBuilder builder;
  builder.single_instance([handed](const shell::ShellHandle&, std::vector<std::string> arguments, std::string folder) {
    handed->push_back({std::move(arguments), std::move(folder)});
  });
  builder.setup([checks, handed, program, home](const shell::ShellHandle& handle) -> shell::Status {
    std::thread([checks, handed, program, home, handle] {
      for (std::size_t i = 0; i < LAUNCHES.size(); ++i) {
        const Launch& launch = LAUNCHES[i];
        const std::filesystem::path folder = home / launch.folder;
        std::filesystem::create_directories(folder);
        std::vector<std::string> expected = {program, SECOND_LAUNCH_FLAG};
        expected.insert(expected.end(), launch.arguments.begin(), launch.arguments.end());

        const int status = start_second(program, expected, folder);
        const std::string which = "start " + std::to_string(i + 1);
        checks->expect(status == 0, which + " ended with " + std::to_string(status));
        // The callback runs on the main thread; this waits for it there.
        std::promise<std::optional<HandOver>> seen;
        (void)handle.run_on_main_thread([handed, i, &seen] {
          seen.set_value(handed->size() > i ? std::optional<HandOver>((*handed)[i]) : std::nullopt);
        });
        std::optional<HandOver> got = seen.get_future().get();
        checks->expect(got.has_value(), which + ": the running copy's callback got nothing");
        if (!got) continue;
        checks->expect(got->arguments == expected, which + ": the callback got other arguments");
        checks->expect(got->folder == std::filesystem::canonical(folder).string(),
                       which + ": the callback got the folder " + got->folder);
      }
      (void)handle.run_on_main_thread([checks, handed, handle] {
        checks->expect(handed->size() == LAUNCHES.size(),
                       "the callback ran " + std::to_string(handed->size()) + " times");
        checks->report();
        handle.exit(checks->failed() ? 1 : 0);
      });
    }).detach();
    return {};
  });
  static char name[] = "lumivaro_shell_tests";
  static char* argv[] = {name, nullptr};
  const shell::Error error = builder.run(test_context({}), 1, argv);
  std::fprintf(stderr, "FAILED: the running copy did not start: %s\n", error.message.c_str());
  std::_Exit(5);
}

TEST(SingleInstance, ASecondStartHandsItsArgumentsAndFolderToTheRunningCopy) {
  EXPECT_EXIT(hand_over_scenario(), ::testing::ExitedWithCode(0), PASSED);
}

}  // namespace
