#!/usr/bin/env bash
# Builds everything under AddressSanitizer and UndefinedBehaviorSanitizer and runs the unit tests,
# the shell's in-process tests and the end-to-end suites labelled "sanitized" (on the test executable,
# LumivaroTest; the install suite installs and runs the shipped program).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan -j "$(nproc)" "$@"
