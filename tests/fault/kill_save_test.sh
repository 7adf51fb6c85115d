#!/usr/bin/env bash
# Kills the state writer with SIGKILL at random moments and checks after every kill that
# notify.json still holds a whole state, old or new.
# Usage: kill_save_test.sh <path of state_save_loop> [kills, default 200]
set -euo pipefail

tool="$1"
kills="${2:-200}"
folder="$(mktemp -d /tmp/lumivaro-kill-save.XXXXXX)"
trap 'rm -rf "$folder"' EXIT
file="$folder/notify.json"

invalid=0
for ((round = 1; round <= kills; ++round)); do
  "$tool" "$folder" &
  pid=$!
  if [[ $round -eq 1 ]]; then
    # The very first save must land before a kill can be judged.
    for ((tries = 0; tries < 500; ++tries)); do
      [[ -e "$file" ]] && break
      sleep 0.01
    done
  fi
  sleep "0.$(printf '%03d' $((RANDOM % 60)))"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if ! "$tool" --check "$file"; then
    invalid=$((invalid + 1))
    echo "invalid state after kill $round"
  fi
done

leftovers="$(find "$folder" -name 'notify.json.tmp-*' | wc -l)"
last="$(grep -o '"last":[0-9]*' "$file" | head -1)"
echo "kills: $kills, invalid reads: $invalid, leftover temporary files: $leftovers, final $last"
[[ $invalid -eq 0 ]]
