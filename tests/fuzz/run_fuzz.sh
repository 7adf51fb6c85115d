#!/usr/bin/env bash
# Builds the record-reader fuzz targets with libFuzzer, ASan and UBSan and runs each for a
# bounded time. Usage: run_fuzz.sh [seconds per target, default 30]
# Work files go to $FUZZ_WORK_DIR (default: a fresh folder under /tmp).
set -euo pipefail

seconds="${1:-30}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work="${FUZZ_WORK_DIR:-$(mktemp -d /tmp/lumivaro-fuzz.XXXXXX)}"
mkdir -p "$work/obj"

cxx="${CXX:-clang++}"
flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer
       -fsanitize=address,undefined -fno-sanitize-recover=undefined
       -I "$root/src" -I "$here")

echo "building in $work"
objects=()
for source in "$root"/src/notify/{feed,state,device_id,json_record}.cpp \
              "$root"/src/shell/{fatal,file_read,file_write,json_text,utf8}.cpp "$here/boost_json_src.cpp"; do
  object="$work/obj/$(basename "$source" .cpp).o"
  "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link -c "$source" -o "$object"
  objects+=("$object")
done

seed() {  # seed <dir> <name> <text>
  mkdir -p "$1"
  printf '%s' "$3" > "$1/$2"
}
seed "$work/seeds/read_feed" object '{"last":12,"items":[{"id":1,"title":"T","body":"B","url":"https://lumivaro.test/a"},{"id":2,"url":null,"x":{"y":[1,2.5,true]}}]}'
seed "$work/seeds/read_feed" array '[7,[[1,"t\u00e9\n","b",null],[-9223372036854775808,"","\ud83d\ude00","u"]]]'
seed "$work/seeds/read_feed" short '[5]'
seed "$work/seeds/read_feed" surrogates '{"x":["\ud800","\udfff"],"last":1,"items":[[1,"\ud83d\ude00","",null]]}'
seed "$work/seeds/read_feed" utf8_edges $'[1,[[1,"\xed\x9f\xbf\xee\x80\x80","\xf4\x8f\xbf\xbf\xc2\x80",null]]]'
seed "$work/seeds/decode_state" object '{"last":5,"seen":[1,2,3],"device":"4f1c2a9e-0d11-476b-a376-6ea6d7d203c9"}'
seed "$work/seeds/decode_state" array ' [-1,[],"a\"b\\c\u0001"] '
seed "$work/seeds/decode_state" extra '{"device":"d","x":{"seen":[{}]},"seen":[],"last":0}'
seed "$work/seeds/decode_state" surrogates '{"x":"\udc00","last":1,"seen":[2],"device":"\ud83d\ude00"}'
seed "$work/seeds/decode_state" utf8_edges $'[1,[],"\xed\x9f\xbf\xf0\x90\x80\x80\xe0\xa0\x80"]'

cat > "$work/json.dict" <<'DICT'
"{"
"}"
"["
"]"
":"
","
"\""
"\\u"
"\\ud800"
"\\udc00"
"null"
"true"
"false"
"-0"
"1e2"
"7.0"
"9223372036854775807"
"-9223372036854775808"
"\"last\""
"\"items\""
"\"id\""
"\"title\""
"\"body\""
"\"url\""
"\"seen\""
"\"device\""
DICT

status=0
for target in read_feed decode_state; do
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "$here/${target}_fuzz.cpp" "${objects[@]}" -o "$work/${target}_fuzz"
  corpus="$work/corpus/$target"
  artifacts="$work/artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  log="$work/$target.log"
  set +e
  "$work/${target}_fuzz" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
    -dict="$work/json.dict" -artifact_prefix="$artifacts" "$corpus" "$work/seeds/$target" >"$log" 2>&1
  rc=$?
  set -e
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)"
  findings="$(find "$artifacts" -type f | wc -l)"
  echo "$target: ${runs:-0} executions, $findings findings (exit $rc, log $log)"
  if [[ $rc -ne 0 || $findings -ne 0 ]]; then
    status=1
    find "$artifacts" -type f -print
  fi
done
exit $status
