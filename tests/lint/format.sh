#!/usr/bin/env sh
# Every C++ file of the tree is as clang-format writes it with the project's .clang-format.
set -eu
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run -Werror
