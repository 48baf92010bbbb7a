#!/usr/bin/env bash
# The demo: writes its games with the engine's savers, packs them with the
# pack tool and plays them. `make run` and the demo's acceptance test both
# come through here, so that they play the same packs the same way.
#
#   scripts/demo.sh pack BUILD           writes BUILD/demo/VyrStartup.zvk and BUILD/demo/Demo.zvk
#   scripts/demo.sh play BUILD [FOLDER]  plays FOLDER/Demo.zvk (FOLDER: BUILD/demo) in an 800 x 600 window
#   scripts/demo.sh run BUILD            both
set -euo pipefail

TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
usage() { echo "usage: scripts/demo.sh pack|play|run BUILD [FOLDER]" >&2; exit 2; }
[ $# -ge 2 ] || usage
ACTION=$1
BUILD=$(cd "$2" && pwd)
OUT=$BUILD/demo

pack() {
  local source=$BUILD/demo-source
  rm -rf "$source"
  mkdir -p "$source" "$OUT"
  "$BUILD/bin/vyrdemo" "$TOP/demo/scripts" "$source"
  "$BUILD/bin/vyrpack" build "$source/Startup" "$OUT/VyrStartup.zvk" --label Startup
  # Movies play while they stream from the pack, which reads only raw entries window by window.
  "$BUILD/bin/vyrpack" build "$source/Demo" "$OUT/Demo.zvk" --label Demo --raw 'Resources/Movies/*'
}

play() {
  local folder=${1:-$OUT}
  # exec: the player is this process, so that a signal sent to it reaches the player itself.
  exec "$BUILD/bin/vyrplayer" -f 0 -w 800 -h 600 "$folder/Demo.zvk"
}

case $ACTION in
  pack) pack ;;
  play) play "${3:-}" ;;
  run) pack; play ;;
  *) usage ;;
esac
