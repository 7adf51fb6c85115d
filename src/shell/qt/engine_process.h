#pragma once
// The engine starts its child processes from the program's own helper, which hands back the
// loader's tables before the zygote forks the renderers from itself. Internal to the shell.

namespace shell {

// Made before the engine starts: the helper beside the program (a build) or in the install's
// folder for it; a path the user set stays, and without a helper the engine keeps its own.
class EngineProcessSetup {
 public:
  EngineProcessSetup();
  // The engine has read the path; the processes the program launches must not inherit it.
  void engine_started();

 private:
  bool set_path_ = false;
};

}  // namespace shell
