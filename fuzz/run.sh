#!/bin/sh
# Runs every fuzz target of a fuzz build for a bounded time, all at once, each
# on a working corpus of its own (seeded from fuzz/corpus/<target>/, which is
# never written). Fails when any target finds a crash, a leak, a timeout or an
# out-of-memory; the input that did it is kept in <build>/fuzz-artifacts/.
# Usage: fuzz/run.sh BUILD_DIR SECONDS
set -u
build=$(cd "$1" && pwd)
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
work="$build/fuzz-corpus"
artifacts="$build/fuzz-artifacts"
logs="$build/fuzz-logs"
mkdir -p "$work" "$artifacts" "$logs"

# Longest input per target: room for a title line, a configuration, an
# archive, a file to encode, captured messages, a request file.
max_len() {
  case $1 in
    title_parse_fuzz) echo 200 ;;
    settings_fuzz) echo 1200 ;;
    radix95_roundtrip_fuzz | decoder_fuzz) echo 16384 ;;
    whole_run_fuzz) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

targets=""
for exe in "$build"/fuzz/*_fuzz; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  short=${name%_fuzz}
  targets="$targets $name"
  mkdir -p "$work/$short"
  dict=""
  [ -f "$here/$short.dict" ] && dict="-dict=$here/$short.dict"
  # shellcheck disable=SC2086
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -max_len="$(max_len "$name")" \
    -print_final_stats=1 -artifact_prefix="$artifacts/$short-" $dict \
    "$work/$short" "$here/corpus/$short" >"$logs/$short.log" 2>&1 &
  echo $! >"$logs/$short.pid"
done
if [ -z "$targets" ]; then
  echo "no fuzz targets in $build/fuzz" >&2
  exit 1
fi

failed=0
printf '%-24s %12s  %s\n' target executions result
for name in $targets; do
  short=${name%_fuzz}
  wait "$(cat "$logs/$short.pid")"
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$short.log")
  if [ "$status" -eq 0 ]; then
    result=ok
  else
    result="FAILED (exit $status, log $logs/$short.log)"
    failed=1
  fi
  printf '%-24s %12s  %s\n' "$name" "${runs:-?}" "$result"
done
if [ "$failed" -ne 0 ]; then
  for name in $targets; do
    short=${name%_fuzz}
    if grep -qE 'ERROR: libFuzzer|ERROR: AddressSanitizer|runtime error|broken promise|ERROR: LeakSanitizer' "$logs/$short.log"; then
      echo "=== $name ==="
      grep -E -A25 'broken promise|ERROR: |runtime error' "$logs/$short.log" | head -60
    fi
  done
  exit 1
fi
