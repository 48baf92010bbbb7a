#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent and quiet: it only touches apt when something is missing.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config ccache make lld
  # libraries the engine links
  liblua5.1-0-dev zlib1g-dev libjpeg62-turbo-dev libogg-dev libvorbis-dev
  libtheora-dev libopenal-dev libalut-dev libode-dev libsdl2-dev libgl-dev
  # tests
  libgtest-dev libgmock-dev xvfb xauth libucl-dev libcrypt-dev
  # where a player that does not stop hangs, shown in the failing test's message
  gdb
  # reads back the screenshots and images the engine writes, as another program would
  imagemagick
  # the player program's window, read back on the virtual display; the demo's
  # test reads the screen through Xlib and drives pointer and keys with xdotool
  x11-utils libx11-dev xdotool
  # headless GL: Mesa's surfaceless EGL display and its llvmpipe driver
  libegl-dev libgl1-mesa-dri
  # benchmarks (measured beside the engine, never linked into it)
  libbenchmark-dev libfftw3-dev libpugixml-dev
  # vertex welding and cache analysis, the peer of the mesh optimisation tests and benchmarks
  libmeshoptimizer-dev
  # the HTTP benchmark's limit: curl fetching from the same test server
  curl
  # the plain static web server of the cache download test and of `make run`
  # (python3 -m http.server), and setpriv, which ends the demo's server and
  # player with the script that started them
  python3 util-linux
  # fuzzing: clang 14 with libFuzzer and its sanitizer runtimes
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
