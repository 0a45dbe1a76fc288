#!/usr/bin/env bash
# Runs every benchmark of a build once for a token time, so that a benchmark that stops
# working (an error reported through SkipWithError, a crash, a non-zero exit) fails the tests.
# The figures of such a short run mean nothing; `make bench` is for measuring.
set -uo pipefail
dir=${1:-build}/bench
shopt -s nullglob
benches=("$dir"/*_bench)
[ ${#benches[@]} -gt 0 ] || { echo "bench-smoke: no benchmarks in $dir" >&2; exit 1; }
failed=0
for b in "${benches[@]}"; do
  name=$(basename "$b")
  log="$dir/smoke-$name.log"
  start=$(date +%s)
  timeout 600 "$b" --benchmark_min_time=0.01 >"$log" 2>&1
  rc=$?
  took=$(( $(date +%s) - start ))
  if [ $rc -ne 0 ] || grep -q "ERROR OCCURRED" "$log"; then
    echo "bench-smoke: $name failed (exit $rc, ${took}s):"
    grep -E "ERROR OCCURRED" "$log" | head -n 10
    [ $rc -ne 0 ] && tail -n 20 "$log"
    failed=$((failed + 1))
  else
    echo "bench-smoke: $name ran (${took}s)"
  fi
done
passed=$(( ${#benches[@]} - failed ))
echo "bench-smoke: $passed passed, $failed failed"
[ $failed -eq 0 ]
