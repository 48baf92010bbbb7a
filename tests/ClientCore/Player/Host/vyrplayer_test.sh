#!/bin/bash
# The player program end to end: its exits, the client library's exported
# names, and, on a virtual display, its window, its stop on SIGTERM and its
# failure without GLX. Usage: vyrplayer_test.sh VYRPLAYER LIBVYRCLIENT
set -u
PLAYER=$1
LIBRARY=$2
# Each run on a display starts a display of its own and gives the player's status; 125 with a line of the runner's
# says that the display failed (it did not start, or ended during the run), and a 125 without one is the player's.
ON_DISPLAY=$(cd "$(dirname "$0")/../../../Support" && pwd)/run-on-display.sh
DISPLAY_FAILED=125
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vyrplayer-test.XXXXXX")
PLAYER_PID=
cleanup() {
  [ -n "$PLAYER_PID" ] && kill -KILL "$PLAYER_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Fails a check whose display failed, as the display's failure rather than the player's; true when the player ran
# on a display to its end. The runner's line is read from the file named third, by default the run's standard error.
ran_on_display() {
  local line
  [ "$1" = "$DISPLAY_FAILED" ] && line=$(grep '^run-on-display:' "${3:-$WORK/stderr}") || return 0
  fail "no display for $2: $line"
  return 1
}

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

PLAYER_FOLDER=$XDG_DATA_HOME/Tallorand/Player
: > "$WORK/games/demo.zvk"
"$PLAYER" "$WORK/games/demo.zvk" >"$WORK/stdout" 2>"$WORK/stderr"; status=$?
[ $status -eq 1 ] || fail "no loading pack gives status $status"
[ -s "$WORK/stdout" ] && fail "no loading pack prints '$(cat "$WORK/stdout")' on standard output"
expected="vyrplayer: cannot find the loading pack VyrStartup.zvk in '$WORK/games/' or in '$PLAYER_FOLDER/'"
[ "$(cat "$WORK/stderr")" = "$expected" ] || fail "no loading pack prints '$(cat "$WORK/stderr")'"

# Runs the player with the words and without any display, its standard error in $WORK/stderr; prints its status, or
# "hang" when it has not ended 60 s later (a bound that only catches a hang: ending takes well under a second).
run_without_display() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$PLAYER" "$@" >/dev/null 2>"$WORK/stderr" &
  local pid=$! i
  for i in $(seq 1 1200); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done
  if kill -0 $pid 2>/dev/null; then kill -KILL $pid; wait $pid; echo hang; else wait $pid; echo $?; fi
}

# A data pack that cannot be read ends the player before its window, with status 2 and one line, even with a
# loading pack at hand.
: > "$PLAYER_FOLDER/VyrStartup.zvk"
mkdir "$WORK/games/folder.zvk"
check_unreadable_pack() {
  local expected=$1; shift
  local status
  status=$(run_without_display "$@")
  [ "$status" = 2 ] || fail "'$*' gives status $status"
  [ "$(cat "$WORK/stderr")" = "$expected" ] || fail "'$*' prints '$(cat "$WORK/stderr")'"
}
check_unreadable_pack "vyrplayer: cannot open the data pack '$WORK/no/such/Game.zvk': No such file or directory" \
  "$WORK/no/such/Game.zvk"
check_unreadable_pack "vyrplayer: cannot open the data pack '$WORK/games/folder.zvk': Is a directory" \
  "$WORK/games/folder.zvk"
# The line stays one line, and a name cannot act on the terminal it is shown on.
check_unreadable_pack "vyrplayer: cannot open the data pack '$WORK/no\\nsuch\\x1b[2J.zvk': No such file or directory" \
  "$WORK/no"$'\n'"such"$'\e'"[2J.zvk"
# -h left as the last word is read as the pack's name.
check_unreadable_pack "vyrplayer: cannot open the data pack '-h': No such file or directory" -w 800 -h
rm "$PLAYER_FOLDER/VyrStartup.zvk"

# A FIFO as the configuration in the player folder is skipped with a line that says so: the client starts without
# it instead of waiting on it, and ends with status 2 for want of a display or, where a window can be made anyway,
# for its empty loading pack.
mkfifo "$PLAYER_FOLDER/VyrClient.cfg"
: > "$WORK/games/VyrStartup.zvk"
status=$(run_without_display -f 0 "$WORK/games/demo.zvk")
[ "$status" = 2 ] || fail "a FIFO as the configuration gives status $status: $(cat "$WORK/stderr")"
grep -qxF "vyrplayer: warning: Skipped '$PLAYER_FOLDER/VyrClient.cfg': not a regular file" "$WORK/stderr" ||
  fail "a FIFO as the configuration is not reported: $(cat "$WORK/stderr")"
[ -p "$PLAYER_FOLDER/VyrClient.cfg" ] || fail "the FIFO as the configuration was replaced"
rm "$PLAYER_FOLDER/VyrClient.cfg" "$WORK/games/VyrStartup.zvk"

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
# Runs the words on a display with the extra server arguments; prints the status after SIGTERM, or "hang" when the
# player has not ended 30 s later (how fast it ends is no test's business: on a busy machine the system alone takes
# seconds to take a process's memory down), then the window as "x y width height" (or "none").
run_on_display() {
  local server=$1; shift
  "$ON_DISPLAY" -s "$SCREEN $server" bash -c '
    "$@" 2>"'"$WORK"'/stderr" >/dev/null &
    pid=$! geometry=
    # A bound that only catches a hang: a busy machine may take many seconds to map the window of a sanitized player.
    shown_by=$((SECONDS + 60))
    while [ $SECONDS -lt $shown_by ]; do
      geometry=$(xwininfo -name Veltane 2>/dev/null | awk "/Absolute upper-left X/{x=\$NF} /Absolute upper-left Y/{y=\$NF} /Width:/{w=\$NF} /Height:/{h=\$NF} END{if (w) print x\" \"y\" \"w\" \"h}")
      [ -n "$geometry" ] && break
      kill -0 $pid 2>/dev/null || break
      sleep 0.05
    done
    sleep 0.2
    kill -TERM $pid 2>/dev/null
    for i in $(seq 1 600); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done
    if kill -0 $pid 2>/dev/null; then kill -KILL $pid; wait $pid; echo hang; else wait $pid; echo $?; fi
    echo "${geometry:-none}"' run "$@"
}
result=$(run_on_display "" "$PLAYER" -w 640 -h 480 -f 0 "$WORK/games/demo.zvk" 2>"$WORK/display-stderr")
if ran_on_display $? "the window's run" "$WORK/display-stderr"; then
  status=$(head -1 <<<"$result")
  geometry=$(sed -n 2p <<<"$result")
  [ "$status" = 0 ] || fail "SIGTERM gives status $status: $(cat "$WORK/stderr")"
  [ "$geometry" = "192 144 640 480" ] || fail "the window is at '$geometry', not centred at 640x480"
fi

# A loading pack that cannot be loaded fails the game: status 2, with the failure on standard error.
good=$WORK/games/VyrStartup.zvk
cp "$good" "$WORK/good.zvk"
size=$(stat -c %s "$good")
for broken in empty garbage short flipped; do
  case $broken in
    empty) : > "$good" ;;
    garbage) printf 'not a pack at all' > "$good" ;;
    short) head -c $((size / 2)) "$WORK/good.zvk" > "$good" ;;
    flipped) { head -c 30 "$WORK/good.zvk"; printf '\xff\xff\xff\xff'; tail -c +35 "$WORK/good.zvk"; } > "$good" ;;
  esac
  "$ON_DISPLAY" -s "$SCREEN" "$PLAYER" -w 64 -h 48 -f 0 "$WORK/games/demo.zvk" >/dev/null 2>"$WORK/stderr"
  status=$?
  ran_on_display $status "a $broken loading pack" || continue
  [ "$status" = 2 ] || fail "a $broken loading pack gives status $status"
  # Flipped table bytes fail the pack or, read as another table, its game.
  grep -Eq "^vyrplayer: error: (.*VyrStartup.zvk failed to load|Cannot load Application)" "$WORK/stderr" ||
    fail "a $broken loading pack is not reported: $(cat "$WORK/stderr")"
done
cp "$WORK/good.zvk" "$good"

"$ON_DISPLAY" -s "$SCREEN -extension GLX" "$PLAYER" -w 640 -h 480 -f 0 "$WORK/games/demo.zvk" \
  >/dev/null 2>"$WORK/stderr"
status=$?
if ran_on_display $status "the run without GLX"; then
  [ "$status" = 2 ] || fail "without GLX the status is $status"
  # The window's failure, not the display's ("no display: "), which gives status 2 and one line as well.
  lines=$(wc -l <"$WORK/stderr")
  [ "$lines" = 1 ] || fail "without GLX standard error holds $lines lines: $(cat "$WORK/stderr")"
  grep -q '^vyrplayer: the window could not be created: ' "$WORK/stderr" ||
    fail "without GLX the failure is not the window's: $(cat "$WORK/stderr")"
fi

[ $failures -eq 0 ] && echo "vyrplayer: all checks passed"
exit $((failures > 0))
