#pragma once
// How a desktop session ends the program: with signals (SIGTERM at logout, SIGHUP with the
// terminal, SIGINT from the keyboard) or by taking its X server away. Each ends it as its own quit
// does, so that the teardown writes the site profile out. Internal to the shell.

#include <QtGlobal>
#include <functional>

namespace shell {

// From now on the first of each of those signals calls `end` on the main thread; a second of the
// same kind ends the process at once, as it would without this. Call on the main thread, once,
// with the application made. Programs started from here get the default handlers back.
void end_on_session_signals(std::function<void()> end);

// When the X server goes, the toolkit warns on the main thread and then ends the process itself
// (exit(1), from its event processing), with nothing of ours run. From now on the first warning on
// the main thread while the display's connection is broken calls `end` there; `end` ends the
// process. Main thread only.
void end_on_display_loss(std::function<void()> end);

// For the message handler, with every message: where the above is the case, runs `end`.
void notice_display_loss(QtMsgType type);

}  // namespace shell
