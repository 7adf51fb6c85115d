#!/usr/bin/env bash
# Kills the state writer with SIGKILL at random moments and checks after every kill that
# notify.json still holds a whole state, old or new, and at the end that the next start leaves
# nothing but notify.json in the folder.
# Usage: kill_save_test.sh <path of state_save_loop> [kills, default 200]
set -euo pipefail

tool="$1"
kills="${2:-200}"
folder="$(mktemp -d /tmp/lumivaro-kill-save.XXXXXX)"
trap 'rm -rf "$folder"' EXIT
file="$folder/notify.json"

# The stored "last" in $stored (empty when there is none), read without starting a process.
read_stored_last() {
  local text=""
  { IFS= read -r text <"$file"; } 2>/dev/null || true
  stored=""
  if [[ $text =~ \"last\":([0-9]+) ]]; then stored="${BASH_REMATCH[1]}"; fi
}

invalid=0
for ((round = 1; round <= kills; ++round)); do
  read_stored_last
  before="$stored"
  # Each start first checks the state the previous kill left.
  "$tool" "$folder" &
  pid=$!
  # The kill must land among saves, not while the program is still starting: wait for its first.
  for ((tries = 0; tries < 500; ++tries)); do
    read_stored_last
    [[ "$stored" != "$before" ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  sleep "0.$(printf '%03d' $((RANDOM % 60)))"
  kill -KILL "$pid" 2>/dev/null || true
  status=0
  wait "$pid" 2>/dev/null || status=$?
  if [[ $status -ne $((128 + 9)) ]]; then
    invalid=$((invalid + 1))
    echo "round $round: the writer ended by itself (exit $status): no whole state after the kill before"
  fi
done
"$tool" --check "$file" || invalid=$((invalid + 1))

# A start clears what the killed saves left; anything else left there is a leak.
"$tool" --load "$folder"
leftovers="$(find "$folder" -mindepth 1 ! -name notify.json | wc -l)"
last="$(grep -o '"last":[0-9]*' "$file" | head -1)"
echo "kills: $kills, invalid reads: $invalid, files left beside notify.json: $leftovers, final $last"
[[ $invalid -eq 0 && $leftovers -eq 0 ]]
