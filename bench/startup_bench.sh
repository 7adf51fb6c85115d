#!/usr/bin/env bash
# Start-up, memory and idle-CPU benchmark of the client against Debian's chromium --app on the same
# splash page and then the same site page, in the sealed environment of the end-to-end suites.
#
#   bench/startup_bench.sh <path of LumivaroTest>      (LUMIVARO_BENCH_RUNS=9, LUMIVARO_BENCH_STEADY_AT=50)
#
# The path is the test executable: the shipped program plus the probe the bench reads it through
# (tests/e2e/README.md). It must be built with -DLUMIVARO_HOME_HOST=lumivaro.test (its first page
# comes from the fixture site). Results go to stdout and to $LUMIVARO_BENCH_OUT (default: a fresh temporary folder).
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 <path of LumivaroTest>" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath "$1")

# The reference browser; the namespace of the run has no network, so it is installed out here.
if ! command -v chromium >/dev/null 2>&1; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq chromium
fi

out=${LUMIVARO_BENCH_OUT:-$(mktemp -d "${TMPDIR:-/tmp}/lumivaro-startup-bench.XXXXXX")}
mkdir -p "$out"
echo "output folder: $out" >&2
LUMIVARO_E2E_ARTIFACTS=$out exec "$here/../tests/e2e/run_suite.sh" "$here/startup_bench.py" "$bin"
