#!/bin/sh
# The seam between the client and the platform: the client (src/context, src/main, src/win,
# src/notify) includes no Qt header and nothing of the shell's Qt implementation (src/shell/qt),
# and what lies directly in src/shell, the shell's API and its Qt-free logic, includes no Qt header.
# Run from the source folder; prints each offending line.
qt='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Q[A-Za-z]|qt)'
shell_qt='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]shell/qt/'
status=0
if grep -rnE "$qt" src/context src/main src/win src/notify; then
  echo "the client includes a Qt header" >&2
  status=1
fi
if grep -rnE "$shell_qt" src/context src/main src/win src/notify; then
  echo "the client includes the shell's Qt implementation" >&2
  status=1
fi
if grep -nE "$qt" src/shell/*.h src/shell/*.cpp; then
  echo "src/shell holds the shell's Qt-free API and logic; Qt belongs in src/shell/qt" >&2
  status=1
fi
exit $status
