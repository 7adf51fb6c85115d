#!/usr/bin/env bash
# Runs clang-tidy over the program's sources with the checks of .clang-tidy; any finding fails.
# It takes minutes (every file parses Qt's headers), so it is run by hand, not by every test run.
#   scripts/tidy.sh [preset]   (default: test)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-test}"
bash scripts/install-deps.sh --tidy
cmake --preset "$preset" >/dev/null
# The sources include generated headers and the toolkit's moc output, which exist only once built.
cmake --build --preset "$preset"
# Findings count in the program's own sources and headers only: never in moc output or other
# generated files, wherever the checkout itself sits (its path may hold "/src/" too).
escaped_root=$(printf '%s' "$PWD/src/" | sed 's/[][\.^$*+?(){}|]/\\&/g')
mapfile -t sources < <(git ls-files 'src/*.cpp')
run-clang-tidy-14 -quiet -p "build-$preset" -j "$(nproc)" -header-filter="^$escaped_root" "${sources[@]/#/$PWD/}"
