#!/bin/bash
# The player program end to end: its exits, the client library's exported
# names, and, on a virtual display, its window, its stop on SIGTERM and its
# failure without GLX. Usage: vyrplayer_test.sh VYRPLAYER LIBVYRCLIENT
set -u
PLAYER=$1
LIBRARY=$2
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vyrplayer-test.XXXXXX")
PLAYER_PID=
cleanup() {
  [ -n "$PLAYER_PID" ] && kill -KILL "$PLAYER_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Every per-user folder inside the temporary folder, and a current folder without packs.
export HOME=$WORK/home XDG_DATA_HOME=$WORK/data XDG_CONFIG_HOME=$WORK/config
mkdir -p "$HOME" "$WORK/games" "$WORK/cwd"
cd "$WORK/cwd"

# 1. Exits.
out=$("$PLAYER" --help); status=$?
[ $status -eq 0 ] || fail "--help gives status $status"
grep -q '^usage: vyrplayer' <<<"$out" || fail "--help prints no usage"

out=$("$PLAYER" 2>&1); status=$?
[ $status -eq 1 ] || fail "no pack gives status $status"
[ "$out" = "cant find data Pack" ] || fail "no pack prints '$out'"
[ -d "$XDG_DATA_HOME/Tallorand/Player" ] || fail "the player folder was not created"

: > "$WORK/games/demo.zvk"
out=$("$PLAYER" "$WORK/games/demo.zvk" 2>&1); status=$?
[ $status -eq 1 ] || fail "no loading pack gives status $status"
[ -z "$out" ] || fail "no loading pack prints '$out'"

# 2. The library exports exactly the client functions.
expected="VyrClient_CallHUDAction VyrClient_DisplayAbout VyrClient_DisplayOption VyrClient_GetPixelMapHandle
VyrClient_GetPixelMapHeight VyrClient_GetPixelMapPixel VyrClient_GetPixelMapWidth VyrClient_GetVirtualKeyboardText
VyrClient_Init VyrClient_InstallCurrentUserEventHook VyrClient_IsFullScreen VyrClient_IsVirtualKeyboardNeeded
VyrClient_LoadPack VyrClient_LockPixelMap VyrClient_OnOverlayMovieStopped VyrClient_OnVirtualKeyboardTextChanged
VyrClient_OnVirtualKeyboardValidate VyrClient_Pause VyrClient_RunOneFrame VyrClient_SendEventToCurrentUser
VyrClient_SetClientType VyrClient_SetFullscreen VyrClient_SetGraphicContainer VyrClient_SetInputContainer
VyrClient_SetLogCallbacks VyrClient_SetOpenURLCallback VyrClient_SetOption VyrClient_SetPixelMapPixel
VyrClient_SetPlayOverlayMovieCallback VyrClient_SetStopOverlayMovieCallback VyrClient_SetWakeUpConnectionCallback
VyrClient_Shutdown VyrClient_Stopped VyrClient_UninstallCurrentUserEventHook VyrClient_UnlockPixelMap
VyrClient_iPhone_IsMultiTouchEnabled VyrClient_iPhone_OnDeviceMoved VyrClient_iPhone_OnMouseButtonPressed
VyrClient_iPhone_OnMouseButtonReleased VyrClient_iPhone_OnMouseMoved VyrClient_iPhone_OnTouchesChanged"
exported=$(nm -D --defined-only "$LIBRARY" | awk '{print $3}' | LC_ALL=C sort)
wanted=$(tr ' ' '\n' <<<"$expected" | grep . | LC_ALL=C sort)
[ "$exported" = "$wanted" ] || fail "exported names differ: $(diff <(echo "$wanted") <(echo "$exported") | grep '^[<>]' | tr '\n' ' ')"

# 3. On a virtual display of 1024 x 768, with a loading pack whose game runs until the player is stopped: the
# smallest game file of the current version (no models, scenes or variables, the default options), packed by
# the pack tool built beside the player.
le32() {
  local v=$1
  printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) $(((v >> 8) & 255)) $(((v >> 16) & 255)) $(((v >> 24) & 255))
}
mkdir -p "$WORK/loading/Games"
{
  printf "$(le32 3)QmX\\x0c"
  for word in 0 0 0 0 0 0 4 0 52 1 0 0 1 2 0 0 4 1024 1 0 0 1 0 0; do printf "$(le32 $word)"; done
} > "$WORK/loading/Games/Loading.gam"
"$(dirname "$PLAYER")/vyrpack" build "$WORK/loading" "$WORK/games/VyrStartup.zvk" >/dev/null ||
  fail "the loading pack could not be built"
SCREEN="-screen 0 1024x768x24"
# Runs the words on a display with the extra server arguments; prints "status milliseconds" for the stop after
# SIGTERM, then the window as "x y width height" (or "none"). The milliseconds are the best of three runs less
# the best of three stops of a process that does nothing, so that a busy machine's slowness to end any process
# does not count against the player.
run_on_display() {
  local server=$1; shift
  xvfb-run -a -s "$SCREEN $server" bash -c '
    stop_time() {  # the words; prints "status milliseconds geometry"
      "$@" 2>"'"$WORK"'/stderr" >/dev/null &
      local pid=$! geometry=
      [ "$1" = sleep ] || for i in $(seq 1 200); do
        geometry=$(xwininfo -name Veltane 2>/dev/null | awk "/Absolute upper-left X/{x=\$NF} /Absolute upper-left Y/{y=\$NF} /Width:/{w=\$NF} /Height:/{h=\$NF} END{if (w) print x\",\"y\",\"w\",\"h}")
        [ -n "$geometry" ] && break
        kill -0 $pid 2>/dev/null || break
        sleep 0.05
      done
      sleep 0.2
      local start=$(date +%s%N)
      kill -TERM $pid 2>/dev/null
      wait $pid; local status=$?
      echo "$status $(( ($(date +%s%N) - start) / 1000000 )) ${geometry:-none}"
    }
    best=999999; base=999999
    for run in 1 2 3; do
      read -r status ms geometry <<<"$(stop_time "$@")"
      [ "$ms" -lt "$best" ] && best=$ms
      read -r _ idle _ <<<"$(stop_time sleep 30)"
      [ "$idle" -lt "$base" ] && base=$idle
      [ "$status" = 0 ] || break
    done
    echo "$status $((best - base))"
    echo "$geometry" | tr , " "' run "$@"
}
result=$(run_on_display "" "$PLAYER" -w 640 -h 480 -f 0 "$WORK/games/demo.zvk")
read -r status ms <<<"$(head -1 <<<"$result")"
geometry=$(sed -n 2p <<<"$result")
[ "$status" = 0 ] || fail "SIGTERM gives status $status: $(cat "$WORK/stderr")"
# A sanitizer build checks the whole heap for leaks on its way out, which the
# build then allows for (VELTANE_STOP_LIMIT_MS).
limit=${VELTANE_STOP_LIMIT_MS:-100}
[ "${ms:-999999}" -le "$limit" ] || fail "the player took $ms ms more than an idle process to stop after SIGTERM (limit $limit ms)"
[ "$geometry" = "192 144 640 480" ] || fail "the window is at '$geometry', not centred at 640x480"

xvfb-run -a -s "$SCREEN -extension GLX" "$PLAYER" -w 640 -h 480 -f 0 "$WORK/games/demo.zvk" \
  >/dev/null 2>"$WORK/stderr"
status=$?
[ "$status" = 2 ] || fail "without GLX the status is $status"
lines=$(wc -l <"$WORK/stderr")
[ "$lines" = 1 ] || fail "without GLX standard error holds $lines lines: $(cat "$WORK/stderr")"

[ $failures -eq 0 ] && echo "vyrplayer: all checks passed"
exit $((failures > 0))
