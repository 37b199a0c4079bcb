#!/usr/bin/env bash
# Runs every libFuzzer target for a bounded time (FUZZ_SECONDS, 60 by
# default), starting from the seed corpus in fuzz/corpus, which stays as it
# is: new inputs go to a working corpus in the build folder. Fails on any
# crash, leak or sanitizer report, and prints the executions per target.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" >/dev/null
status=0
printf '%-18s %12s %10s\n' target executions result
for seed in fuzz/corpus/*/; do
  name=$(basename "$seed")
  work=build/fuzz/corpus/$name
  mkdir -p "$work"
  log=build/fuzz/$name.log
  if build/fuzz/fuzz/fuzz_"$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
       -artifact_prefix=build/fuzz/"$name"- "$work" "$seed" >"$log" 2>&1; then
    result=clean
  else
    result=FAILED
    status=1
  fi
  runs=$(grep -oE '#[0-9]+' "$log" | tail -1 | tr -d '#')
  printf '%-18s %12s %10s\n' "$name" "${runs:-0}" "$result"
done
exit $status
