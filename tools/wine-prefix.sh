#!/usr/bin/env bash
# Prepares a private Wine prefix once and starts a warm, persistent wineserver.
#   wine-prefix.sh STATE_DIR        prepare (idempotent) and warm up
#   wine-prefix.sh STATE_DIR stop   end this prefix's wineserver
# Every Wine call has a time-out and writes to files, never to a pipe: Wine's
# helper processes inherit the output and would keep a pipe open.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
state=$(mkdir -p "$1" && cd "$1" && pwd)
# shellcheck source=wine-env.sh
. "$here/wine-env.sh" "$state"
mkdir -p "$HOME"

if [ "${2:-}" = stop ]; then
  timeout 30 wineserver -k >/dev/null 2>&1 || true
  exit 0
fi

log="$state/prefix.log"
exec 9>"$state/prefix.lock"
flock 9

if [ ! -f "$WINEPREFIX/.tarvelo-ready" ]; then
  rm -rf "$WINEPREFIX"
  timeout 300 wineboot --init >"$log" 2>&1 </dev/null || { cat "$log" >&2; exit 1; }
  timeout 120 wineserver -w >>"$log" 2>&1 </dev/null || true
  # A fresh prefix links Documents, Desktop and the rest into $HOME. Programs
  # under test must see real folders there, not reparse points into our home.
  for user_dir in "$WINEPREFIX"/drive_c/users/*; do
    [ -d "$user_dir" ] || continue
    for entry in "$user_dir"/* "$user_dir"/AppData/Roaming/Microsoft/Windows/Templates; do
      if [ -L "$entry" ]; then
        rm -f "$entry"
        mkdir -p "$entry"
      fi
    done
  done
  touch "$WINEPREFIX/.tarvelo-ready"
fi

# A persistent server and one warm-up call: without them the first test can
# hang, and every test pays for a cold start.
timeout 30 wineserver -p >>"$log" 2>&1 </dev/null || true
timeout 120 wine cmd /c exit >>"$log" 2>&1 </dev/null || { cat "$log" >&2; exit 1; }
