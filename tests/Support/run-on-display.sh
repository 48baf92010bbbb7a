#!/bin/bash
# Runs a command on a virtual display of its own and exits with the command's status, never the display's.
# Usage: run-on-display.sh [-s "SERVER ARGUMENTS"] COMMAND [ARGUMENT]...
#
# The server picks a free display itself (-displayfd) and says which once it accepts connections, so tests that
# start displays side by side never pick the same one. A display that does not start is reported on standard error
# as the display's failure, with the server's own words, and the status is kDisplayFailed: no command ran. A
# server that does not stop afterwards is killed and reported, and the command's status stands.
set -u
kDisplayFailed=125
# Bounds that only catch a hang: a loaded machine may take seconds to start or stop a server.
kStartLimitSeconds=60
kStopLimitSeconds=30

server_arguments=
if [ "${1:-}" = -s ]; then
  [ $# -ge 2 ] || { echo "run-on-display: -s needs the server's arguments" >&2; exit 2; }
  server_arguments=$2
  shift 2
fi
[ $# -gt 0 ] || { echo "usage: run-on-display.sh [-s \"SERVER ARGUMENTS\"] COMMAND [ARGUMENT]..." >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/run-on-display.XXXXXX") ||
  { echo "run-on-display: the display was not started: no temporary folder" >&2; exit $kDisplayFailed; }
server=
command_pid=

alive() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null; }

# Ends a process with SIGTERM, then SIGKILL after the stop bound; returns 1 when it had to be killed.
stop() {
  local pid=$1 i
  alive "$pid" || return 0
  kill -TERM "$pid" 2>/dev/null
  for ((i = 0; i < kStopLimitSeconds * 20; i++)); do
    alive "$pid" || break
    sleep 0.05
  done
  if alive "$pid"; then
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 1
  fi
  wait "$pid" 2>/dev/null
  return 0
}

finish() {
  stop "$command_pid"
  stop "$server" || echo "run-on-display: the display server did not stop within ${kStopLimitSeconds} s and was killed" >&2
  rm -rf "$work"
}
trap finish EXIT
# A test that is stopped stops its command and its display with it.
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# The server writes its display number to descriptor 3 once it accepts connections; its own words go to a log
# that is shown only when it fails.
: >"$work/display"
# shellcheck disable=SC2086
Xvfb -displayfd 3 -nolisten tcp $server_arguments 3>"$work/display" >"$work/server.log" 2>&1 </dev/null &
server=$!
number=
for ((i = 0; i < kStartLimitSeconds * 20; i++)); do
  if [ "$(wc -l <"$work/display" 2>/dev/null)" -ge 1 ] 2>/dev/null; then
    number=$(head -n 1 "$work/display")
    break
  fi
  alive "$server" || break
  sleep 0.05
done
if [ -z "$number" ]; then
  if alive "$server"; then
    why="it gave no display number within ${kStartLimitSeconds} s"
  else
    wait "$server"
    why="it ended with status $?"
  fi
  echo "run-on-display: the display server did not start: $why: $(tail -n 5 "$work/server.log" | tr '\n' ' ')" >&2
  exit $kDisplayFailed
fi

# In the background, with this standard input, so that a signal to this script is handled while the command runs.
DISPLAY=:$number "$@" <&0 &
command_pid=$!
wait "$command_pid"
status=$?
command_pid=
exit $status
