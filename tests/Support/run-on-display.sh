#!/bin/bash
# Runs a command on a virtual display of its own and exits with the command's status, never the display's.
# Usage: run-on-display.sh [-s "SERVER ARGUMENTS"] COMMAND [ARGUMENT]...
#
# The server picks a free display itself (-displayfd) and says which once it accepts connections, so tests that
# start displays side by side never pick the same one. The runner's own failures end with status kRunnerFailed and
# one line on standard error that starts with "run-on-display:": a usage error, a display that did not start (with
# the server's own words) and a display server that ended before the command did (the command is then stopped). A
# command's own status 125 passes through with no such line: callers tell the two apart by the line. A server that
# does not stop afterwards is killed and reported, and the command's status stands.
#
# The command runs in a session, and so a process group, of its own: when it ends, or this script is stopped, the
# whole group is stopped with it, so that no child of the command outlives the run. The server is started with a
# parent-death signal: it ends with this script even when the script is killed.
set -u
kRunnerFailed=125
# Bounds that only catch a hang: a loaded machine may take seconds to start or stop a server.
kStartLimitSeconds=120
kStopLimitSeconds=30

work=
server=
command=
# The shell's own notes on its children (a job "Killed") would come between the command's lines: the runner's lines
# and the command go to the standard error it was given, descriptor 4, and the shell's notes nowhere.
exec 4>&2 2>/dev/null

# Reports the runner's own failure and ends with kRunnerFailed.
fail() {
  echo "run-on-display: $*" >&4
  exit $kRunnerFailed
}

# Whether the process runs: a process that has ended but is not yet waited for (a zombie) does not.
alive() {
  local stat
  [ -n "$1" ] && read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# Ends a process with SIGTERM, then SIGKILL after the stop bound; returns 1 when it had to be killed.
stop_server() {
  local i
  [ -n "$server" ] || return 0
  if alive "$server"; then
    kill -TERM "$server" 2>/dev/null
    for ((i = 0; i < kStopLimitSeconds * 20; i++)); do
      alive "$server" || break
      sleep 0.05
    done
  fi
  if alive "$server"; then
    kill -KILL "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    server=
    return 1
  fi
  wait "$server" 2>/dev/null
  server=
  return 0
}

# Ends every process of the command's group the same way: the command and whatever it started.
stop_command() {
  local i
  [ -n "$command" ] || return 0
  if kill -0 -- "-$command" 2>/dev/null; then
    kill -TERM -- "-$command" 2>/dev/null
    for ((i = 0; i < kStopLimitSeconds * 20; i++)); do
      kill -0 -- "-$command" 2>/dev/null || break
      sleep 0.05
    done
    kill -KILL -- "-$command" 2>/dev/null
  fi
  wait "$command" 2>/dev/null
  command=
}

finish() {
  # The clean-up runs to its end whatever signal comes during it; each of its waits is bounded.
  trap '' TERM INT HUP
  stop_command
  stop_server || echo "run-on-display: the display server did not stop within ${kStopLimitSeconds} s and was killed" >&4
  [ -z "$work" ] || rm -rf "$work"
}
trap finish EXIT
# A test that is stopped stops its command and its display with it.
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

usage='usage: run-on-display.sh [-s "SERVER ARGUMENTS"] COMMAND [ARGUMENT]...'
server_arguments=
if [ "${1:-}" = -s ]; then
  [ $# -ge 2 ] || fail "-s needs the server's arguments: $usage"
  server_arguments=$2
  shift 2
fi
[ $# -gt 0 ] || fail "no command: $usage"

work=$(mktemp -d "${TMPDIR:-/tmp}/run-on-display.XXXXXX") || fail "the display was not started: no temporary folder"

# The server writes its display number to descriptor 3 once it accepts connections; its own words go to a log
# that is shown only when it fails. -noreset: a server resets when its last client leaves, and refuses connections
# while it does, so that a test opening the display just after another closed it could find none.
: >"$work/display"
# shellcheck disable=SC2086
setpriv --pdeathsig TERM Xvfb -displayfd 3 -nolisten tcp -noreset $server_arguments 3>"$work/display" >"$work/server.log" \
  2>&1 </dev/null 4>&- &
server=$!
server_words() { tail -n 5 "$work/server.log" | tr '\n' ' '; }
number=
for ((i = 0; i < kStartLimitSeconds * 20; i++)); do
  # Whether it runs is asked before its number is read: a server that gave its number and ended is then seen
  # to have started, and its end is the run's failure.
  running=yes
  alive "$server" || running=
  if [ "$(wc -l <"$work/display" 2>/dev/null)" -ge 1 ] 2>/dev/null; then
    number=$(head -n 1 "$work/display")
    break
  fi
  [ -n "$running" ] || break
  sleep 0.05
done
if [ -z "$number" ]; then
  if alive "$server"; then
    why="it gave no display number within ${kStartLimitSeconds} s"
  else
    wait "$server"
    why="it ended with status $?"
    server=
  fi
  fail "the display server did not start: $why: $(server_words)"
fi

# In the background, with this standard input, so that a signal to this script is handled while the command runs.
DISPLAY=:$number setsid -w "$@" <&0 2>&4 4>&- &
command=$!
ended=
wait -n -p ended "$command" "$server"
status=$?
# A server that ended first, or beside the command, took the display from under it: the run tells nothing.
if [ "$ended" = "$server" ] || ! alive "$server"; then
  [ "$ended" = "$server" ] || { wait "$server"; status=$?; }
  server=
  fail "the display server ended during the run with status $status: $(server_words)"
fi
# Children of the command that outlive it are stopped with its group on the way out.
exit $status
