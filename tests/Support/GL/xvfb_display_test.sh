#!/bin/bash
# The test programs' private display. A server that does not start fails the tests that need it with the server's
# own words, none passing or skipped (the server on the path is then a stand-in that fails at once); and a program
# killed by a signal, which runs no exit handler, takes its server with it.
# Usage: xvfb_display_test.sh PROGRAM GTEST_FILTER [PROGRAM GTEST_FILTER]...
set -u
W=$(mktemp -d "${TMPDIR:-/tmp}/xvfb-display-test.XXXXXX")
trap 'rm -rf "$W"' EXIT
mkdir -p "$W/bin"
cat >"$W/bin/Xvfb" <<'STUB'
#!/bin/bash
echo "stand-in server: no screen for you" >&2
exit 7
STUB
chmod +x "$W/bin/Xvfb"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# A bound that only catches a hang.
kHangSeconds=60

programs=("$@")
while [ $# -ge 2 ]; do
  program=$1 filter=$2
  shift 2
  name="$(basename "$program") $filter"
  PATH="$W/bin:$PATH" "$program" --gtest_filter="$filter" >"$W/out" 2>&1
  status=$?
  [ "$status" != 0 ] || fail "$name: status 0 without a display"
  grep -q '^\[  SKIPPED \]' "$W/out" && fail "$name: tests were skipped: $(grep '^\[  SKIPPED \]' "$W/out" | tr '\n' ' ')"
  grep -q '^\[  PASSED  \] 0 tests' "$W/out" || fail "$name: tests passed without a display"
  grep -q 'the display server did not start: it ended with status 7: stand-in server: no screen for you' "$W/out" ||
    fail "$name: the failure does not give the server's words: $(tail -n 20 "$W/out")"
done

# The first program, its tests run over and over on the real server, is killed once a test has passed there: its
# server has then given its display number (a server killed before could die of writing the number to nobody).
"${programs[0]}" --gtest_filter="${programs[1]}" --gtest_repeat=-1 >"$W/out" 2>&1 &
program=$!
server=
for ((i = 0; i < kHangSeconds * 20; i++)); do
  grep -q '^\[       OK \]' "$W/out" && server=$(pgrep -P "$program" -x Xvfb) && break
  kill -0 "$program" 2>/dev/null || break
  sleep 0.05
done
kill -KILL "$program"
wait "$program" 2>/dev/null
if [ -z "$server" ]; then
  fail "the program passed no test on a server of its own: $(tail -n 20 "$W/out")"
else
  for ((i = 0; i < kHangSeconds * 20; i++)); do
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$server" 2>/dev/null && { fail "the server of a killed program is left running"; kill -KILL "$server"; }
fi

[ $failures -eq 0 ] && echo "xvfb display: all checks passed"
exit $((failures > 0))
