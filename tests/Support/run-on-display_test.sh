#!/bin/bash
# The display runner's own checks: the command's status passes through, the runner's own failures (a usage error,
# a server that does not start, a server that ends during the run) are status 125 with one line that says so, and
# whatever ends the run (the command, a signal, a second signal during the clean-up, a dying server) leaves no
# server, no process of the command's and no folder behind. Usage: run-on-display_test.sh
set -u
# Background runs must take SIGINT as a person's Ctrl+C would bring it: without job control they would ignore it.
set -m
RUNNER=$(cd "$(dirname "$0")" && pwd)/run-on-display.sh
RUNNER_FAILED=125
REAL_XVFB=$(command -v Xvfb) || { echo "FAIL: no Xvfb on the path"; exit 1; }
W=$(mktemp -d "${TMPDIR:-/tmp}/run-on-display-test.XXXXXX")
export W
trap 'rm -rf "$W"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# A bound that only catches a hang.
kHangSeconds=60

# Stand-ins for the server, each first on the path of its own folder. "real" is the real server, noting its pid.
mkdir -p "$W/real" "$W/failing" "$W/brief" "$W/tmp"
cat >"$W/real/Xvfb" <<EOF
#!/bin/bash
echo \$\$ >>"$W/servers"
exec "$REAL_XVFB" "\$@"
EOF
cat >"$W/failing/Xvfb" <<'EOF'
#!/bin/bash
echo "stand-in server: no screen for you" >&2
exit 7
EOF
# Announces a display number as a ready server does, and ends.
cat >"$W/brief/Xvfb" <<'EOF'
#!/bin/bash
while [ $# -gt 0 ]; do [ "$1" = -displayfd ] && fd=$2; shift; done
echo 99 >&"$fd"
exit 0
EOF
chmod +x "$W"/*/Xvfb

alive() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}
# Waits until the file exists and is not empty; false after the hang bound.
wait_for_file() {
  local i
  for ((i = 0; i < kHangSeconds * 20; i++)); do
    [ -s "$1" ] && return 0
    sleep 0.05
  done
  return 1
}
# Runs the runner with the stand-in server of the folder; sets status, and err to its standard error.
run() {
  local folder=$1
  shift
  PATH="$W/$folder:$PATH" TMPDIR="$W/tmp" "$RUNNER" "$@" 2>"$W/stderr"
  status=$?
  err=$(cat "$W/stderr")
}
# After a run: no server of the run's, no process of the command's (whose pids are in $W/pids) and no folder left.
check_nothing_left() {
  local what=$1 pid
  for pid in $(cat "$W/servers" "$W/pids" 2>/dev/null); do
    alive "$pid" && { fail "$what: process $pid ($(tr '\0' ' ' <"/proc/$pid/cmdline")) is left"; kill -KILL "$pid"; }
  done
  [ -z "$(ls -A "$W/tmp")" ] || fail "$what: left in the temporary folder: $(ls -A "$W/tmp")"
  rm -rf "$W/servers" "$W/pids" "$W/tmp"/* "$W/go" "$W/marks"
}

# 1. The command's status, on a display that answers; a command's own 125 is not the runner's failure, having no
# line of the runner's.
while read -r expected words; do
  run real bash -c "xdpyinfo >/dev/null || exit 99; $words"
  [ "$status" = "$expected" ] || fail "'$words' gives status $status, not $expected: $err"
  # Nothing of the runner's or its shell's comes among the command's words, even for a command that is killed.
  [ -z "$err" ] || fail "'$words' has standard error '$err'"
  check_nothing_left "'$words'"
done <<'EOF'
0 exit 0
3 exit 3
125 exit 125
137 kill -KILL $$
0 sleep 101 & echo $! >>"$W/pids"; exit 0
EOF

# 2. The runner's own failures: status 125 and one line that names the failure; the command never runs.
while IFS='|' read -r name folder arguments expected; do
  # shellcheck disable=SC2086
  run "$folder" $arguments
  [ "$status" = "$RUNNER_FAILED" ] || fail "$name gives status $status: $err"
  [ "$(grep -c '^run-on-display: ' <<<"$err")" = 1 ] || fail "$name is not reported on one line: $err"
  grep -q "^run-on-display: $expected" <<<"$err" || fail "$name is reported as '$err', not '$expected'"
  [ -e "$W/ran" ] && fail "$name ran the command"
  rm -f "$W/ran"
  check_nothing_left "$name"
done <<EOF
no command|real||no command: usage
no server arguments|real|-s|-s needs the server's arguments
a server that does not start|failing|touch $W/ran|the display server did not start: it ended with status 7: stand-in server: no screen for you
EOF

# 3. A server that ends during the run is the display's failure, whether it ends by itself after giving its number
# or is killed; the command is stopped.
run brief bash -c "echo \$\$ >>'$W/pids'; sleep 300"
[ "$status" = "$RUNNER_FAILED" ] || fail "a server that ended after giving its number gives status $status: $err"
grep -q '^run-on-display: the display server ended during the run with status 0' <<<"$err" ||
  fail "a server that ended after giving its number is reported as '$err'"
check_nothing_left "a server that ended after giving its number"
# The command ends once the server is gone, as a program that loses its display would.
run real bash -c "server=\$(head -n 1 '$W/servers'); kill -KILL \$server
  while [ -e /proc/\$server ] && [ \"\$(sed 's/.*) //' /proc/\$server/stat | cut -c 1)\" != Z ]; do sleep 0.05; done"
[ "$status" = "$RUNNER_FAILED" ] || fail "a server killed during the run gives status $status: $err"
grep -q '^run-on-display: the display server ended during the run with status 137' <<<"$err" ||
  fail "a server killed during the run is reported as '$err'"
check_nothing_left "a server killed during the run"

# 4. A stop signal ends the run with the signal's status, and takes the command's children with it.
while read -r signal expected; do
  PATH="$W/real:$PATH" TMPDIR="$W/tmp" "$RUNNER" bash -c "sleep 101 & echo \$! >>'$W/pids'; echo \$\$ >>'$W/pids'; wait" \
    2>"$W/stderr" &
  runner=$!
  wait_for_file "$W/pids" || fail "SIG$signal: the command did not start: $(cat "$W/stderr")"
  kill -"$signal" "$runner"
  wait "$runner"
  status=$?
  [ "$status" = "$expected" ] || fail "SIG$signal gives status $status, not $expected: $(cat "$W/stderr")"
  check_nothing_left "SIG$signal"
done <<'EOF'
TERM 143
INT 130
HUP 129
EOF

# 5. A second SIGTERM while the clean-up waits for a command that outlives the first does not cut the clean-up short.
PATH="$W/real:$PATH" TMPDIR="$W/tmp" "$RUNNER" bash -c "trap 'echo termed >\"$W/marks\"' TERM
  echo \$\$ >>'$W/pids'; until [ -e '$W/go' ]; do sleep 0.05; done" 2>"$W/stderr" &
runner=$!
wait_for_file "$W/pids" || fail "the command that outlives SIGTERM did not start: $(cat "$W/stderr")"
kill -TERM "$runner"
wait_for_file "$W/marks" || fail "the command was not told to stop"
kill -TERM "$runner"
# The command is still running, so the clean-up cannot have ended: a runner that is gone gave up on it.
sleep 1
alive "$runner" || fail "a second SIGTERM cut the clean-up short"
touch "$W/go"
wait "$runner"
status=$?
[ "$status" = 143 ] || fail "two SIGTERMs give status $status: $(cat "$W/stderr")"
check_nothing_left "two SIGTERMs"

[ $failures -eq 0 ] && echo "run-on-display: all checks passed"
exit $((failures > 0))
