#!/usr/bin/env bash
# Runs clang-tidy over the program's sources with the checks of .clang-tidy; any finding fails.
# It takes minutes (every file parses Qt's headers), so it is run by hand, not by every test run.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-test}"
[[ -f "build-$preset/compile_commands.json" ]] || cmake --preset "$preset" >/dev/null
mapfile -t sources < <(git ls-files 'src/*.cpp')
run-clang-tidy-14 -quiet -p "build-$preset" -j "$(nproc)" "${sources[@]/#/$PWD/}"
