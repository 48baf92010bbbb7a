#!/usr/bin/env bash
# The demo: writes its games with the engine's savers, packs them with the
# pack tool and plays them. `make run` and the demo's acceptance test both
# come through here, so that they play the same packs the same way.
#
#   scripts/demo.sh pack BUILD                    writes BUILD/demo/VyrStartup.zvk and BUILD/demo/Demo.zvk, and puts
#                                                 the loading pack in the player's resources folder, BUILD/Resources
#   scripts/demo.sh play BUILD [FOLDER | URL]     serves FOLDER (BUILD/demo) over HTTP on 127.0.0.1 and plays its
#                                                 Demo.zvk from there in an 800 x 600 window; given a URL, plays the
#                                                 pack at that URL, with no server of its own
#   scripts/demo.sh run BUILD                     both
#
# The player takes the data pack by URL: its loading game downloads it, showing the download on a bar, then
# launches it. The server is Python's plain http.server, bound to 127.0.0.1 only, on a port the system picks; it
# stops when the player ends, and a stop signal sent to this script reaches the player, which ends as it does on
# its own. The script ends with the player's exit status.
set -euo pipefail

TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
usage() { echo "usage: scripts/demo.sh pack|play|run BUILD [FOLDER|URL]" >&2; exit 2; }
[ $# -ge 2 ] || usage
ACTION=$1
BUILD=$(cd "$2" && pwd)
OUT=$BUILD/demo
# The player looks for the loading pack in its resources folder: its program's folder + ../Resources/.
RESOURCES=$BUILD/Resources
# The system's interpreter, from the Debian package the install script asks for: a wrapper found first on the
# path may take seconds to start.
PYTHON=/usr/bin/python3
[ -x "$PYTHON" ] || PYTHON=python3
# How long the server may take to say which port it listens on: only one that never starts waits this long.
SERVER_START_SECONDS=60

pack() {
  local source=$BUILD/demo-source
  rm -rf "$source"
  mkdir -p "$source" "$OUT" "$RESOURCES"
  "$BUILD/bin/vyrdemo" "$TOP/demo/scripts" "$source"
  "$BUILD/bin/vyrpack" build "$source/Startup" "$OUT/VyrStartup.zvk" --label Startup
  # Movies play while they stream from the pack, which reads only raw entries window by window.
  "$BUILD/bin/vyrpack" build "$source/Demo" "$OUT/Demo.zvk" --label Demo --raw 'Resources/Movies/*'
  # Written aside and renamed, so that a player starting meanwhile never reads half a pack.
  cp "$OUT/VyrStartup.zvk" "$RESOURCES/.VyrStartup.zvk.new"
  mv -f "$RESOURCES/.VyrStartup.zvk.new" "$RESOURCES/VyrStartup.zvk"
}

SERVER=
PLAYER=
stop_server() {
  if [ -n "$SERVER" ]; then
    kill -TERM "$SERVER" 2>/dev/null || true
    wait "$SERVER" 2>/dev/null || true
    SERVER=
  fi
}

# Starts serving the folder; sets PORT. The server writes its first line, "Serving HTTP on 127.0.0.1 port N
# (...)", when it listens.
start_server() {
  local folder=$1 line=
  [ -d "$folder" ] || { echo "demo.sh: no folder $folder to serve" >&2; exit 1; }
  # setpriv: the server ends with this script, however the script ends. Its request log goes nowhere: the
  # player's standard error is the demo's.
  exec {SERVER_OUTPUT}< <(exec setpriv --pdeathsig TERM "$PYTHON" -u -m http.server --bind 127.0.0.1 \
    --directory "$folder" 0 2>/dev/null)
  SERVER=$!
  read -r -t "$SERVER_START_SECONDS" -u "$SERVER_OUTPUT" line || true
  PORT=$(sed -n 's/.* port \([0-9][0-9]*\) .*/\1/p' <<<"$line")
  if [ -z "$PORT" ]; then
    echo "demo.sh: the web server did not start" >&2
    stop_server
    exit 1
  fi
}

STOPPING=
# How many stop signals came: a `wait` that one of them cut short is known by the count having changed.
SIGNALS=0
forward_stop() {
  STOPPING=1
  SIGNALS=$((SIGNALS + 1))
  [ -n "$PLAYER" ] && kill -TERM "$PLAYER" 2>/dev/null || true
}

play() {
  local where=${1:-$OUT} url status signals config=()
  case $where in
    http://* | https://*) url=$where ;;
    *)
      start_server "$where"
      url=http://127.0.0.1:$PORT/Demo.zvk
      # A pack given by URL has no file beside it: the served folder's network configuration is named instead.
      [ -f "$where/Demo.xml" ] && config=(-c "file://$(cd "$where" && pwd)/Demo.xml")
      ;;
  esac
  trap stop_server EXIT
  trap forward_stop TERM INT HUP
  # In the background, so that this script hears a stop signal while the player runs; setpriv: the player
  # stops, as on SIGTERM, should this script be killed.
  setpriv --pdeathsig TERM "$BUILD/bin/vyrplayer" -f 0 -w 800 -h 600 "${config[@]}" "$url" &
  PLAYER=$!
  # A stop asked while the player was being started reaches it too.
  [ -z "$STOPPING" ] || kill -TERM "$PLAYER" 2>/dev/null || true
  # A signal cuts `wait` short, and its status is then the signal's, not the player's: the player is waited for
  # again until a wait ends with no signal during it. The shell keeps the status of a player that ended meanwhile,
  # so that wait gives the player's own.
  while :; do
    signals=$SIGNALS
    status=0
    wait "$PLAYER" || status=$?
    [ "$SIGNALS" != "$signals" ] || break
  done
  PLAYER=
  stop_server
  return "$status"
}

case $ACTION in
  pack) pack ;;
  play) play "${3:-}" ;;
  run) pack; play ;;
  *) usage ;;
esac
