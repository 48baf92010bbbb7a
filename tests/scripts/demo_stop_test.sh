#!/bin/bash
# `scripts/demo.sh play` stopped by SIGTERM gives the player's own status, however close the player's end comes to
# the signal: a stand-in player that ends with status 0 the moment SIGTERM comes is stopped ROUNDS times, and every
# run must give 0. Usage: demo_stop_test.sh STAND_IN_PLAYER ROUNDS
set -u
STAND_IN=$(realpath "$1")
ROUNDS=$2
SCRIPT=$(cd "$(dirname "$0")/../.." && pwd)/scripts/demo.sh
W=$(mktemp -d "${TMPDIR:-/tmp}/demo-stop-test.XXXXXX")
trap 'rm -rf "$W"' EXIT
# A bound that only catches a hang.
kHangSeconds=60

# The build folder the script plays from, holding the stand-in as its player. Given a URL, the script starts no
# server: the stand-in never reads it.
mkdir -p "$W/build/bin"
ln -s "$STAND_IN" "$W/build/bin/vyrplayer"
statuses=
for ((round = 1; round <= ROUNDS; round++)); do
  rm -f "$W/ready"
  VELTANE_STAND_IN_READY=$W/ready bash "$SCRIPT" play "$W/build" http://127.0.0.1:9/Demo.zvk 2>"$W/stderr" &
  script=$!
  for ((i = 0; i < kHangSeconds * 100; i++)); do
    [ -s "$W/ready" ] && break
    kill -0 "$script" 2>/dev/null || break
    sleep 0.01
  done
  [ -s "$W/ready" ] || { echo "FAIL: round $round: the stand-in player did not start: $(cat "$W/stderr")"; exit 1; }
  kill -TERM "$script"
  wait "$script"
  status=$?
  [ "$status" = 0 ] || statuses="$statuses round $round: $status;"
done
[ -z "$statuses" ] || { echo "FAIL: stopped by SIGTERM, the script did not give the player's status 0 in:$statuses"; exit 1; }
echo "demo.sh: $ROUNDS stops by SIGTERM, each with the player's status"
