#!/usr/bin/env bash
# Runs the Windows test suites under Wine: a private prefix with a warm
# wineserver, and a virtual X display of our own so that message boxes show
# and can be read and closed by the tests. Both are ended afterwards, by the
# ids of what this script started.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
state=${1:-build/windows-x64/wine}
shift || true

display=""
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free X display" >&2; exit 1; }
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$state.xvfb.log" 2>&1 &
xvfb=$!
cleanup() {
  bash "$here/wine-prefix.sh" "$state" stop
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
}
trap cleanup EXIT
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
export TARVELO_WINE_DISPLAY=$display

bash "$here/wine-prefix.sh" "$state" || exit 1
ctest --preset windows-x64 "$@"
