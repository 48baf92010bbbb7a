#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time. Each target
# starts from a working copy of its seeds (fuzz/corpus/<reader>/), kept in the
# build folder so that the tree stays clean and later runs start from what
# earlier ones found. Fails when any target reports a finding: a crash, a
# sanitizer report, a leak or an input that takes too long.
# Usage: run-fuzz.sh <fuzz build folder> <seconds per target>
set -uo pipefail

build=$1
seconds=$2
root="$(cd "$(dirname "$0")/.." && pwd)"
findings="$build/fuzz-findings"
# Seconds one input may take before it counts as a hang: a bound that only catches a hang, well beyond the sum of
# any target's own waits for its threads and sockets (the HTTP manager's 20 s for a connection and at least 5 s to
# settle), which a stalled machine may need in full.
unit_limit=120
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
mkdir -p "$findings"

# Runs one target; prints its summary line (and the log's end on a finding)
# in one piece, so that targets running side by side do not interleave.
run_target() {
  local target=$1 reader work log status runs
  reader="$(basename "$target" _fuzz)"
  work="$build/fuzz-corpus/$reader"
  log="$build/fuzz-$reader.log"
  mkdir -p "$work"
  if [ -d "$root/fuzz/corpus/$reader" ]; then
    cp -n "$root/fuzz/corpus/$reader"/* "$work"/ 2>/dev/null || true
  fi
  if "$target" -max_total_time="$seconds" -timeout="$unit_limit" -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/$reader-" "$work" >"$log" 2>&1; then
    status="ok"
  else
    status="FINDING"
    : >"$findings/$reader.failed"
  fi
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  {
    echo "fuzz: $reader: ${runs:-?} executions in ${seconds}s: $status"
    if [ "$status" != "ok" ]; then
      tail -n 40 "$log"
    fi
  } | flock "$findings/.print" cat
}

# One target per processor at a time: each runs for a fixed time whatever
# the machine, so running them side by side only shortens the whole pass.
rm -f "$findings"/*.failed
jobs=$(nproc)
for target in "$build"/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n
  done
  run_target "$target" &
done
wait

failed=()
for mark in "$findings"/*.failed; do
  [ -e "$mark" ] && failed+=("$(basename "$mark" .failed)")
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: findings in ${failed[*]} (inputs in $findings, logs in $build/fuzz-<reader>.log)"
  exit 1
fi
