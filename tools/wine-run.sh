#!/usr/bin/env bash
# Runs one Windows executable under the private Wine of a build folder; CMake
# uses it as the cross-compiling emulator, so ctest runs the Windows tests.
#   wine-run.sh STATE_DIR PROGRAM.exe [ARGS...]
# The program's output goes to files and is copied out after it ends: Wine's
# helper processes would hold a pipe open, and the caller would wait forever.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
state=$1
shift
if [ ! -f "$state/prefix/.tarvelo-ready" ]; then
  "$here/wine-prefix.sh" "$state" || exit 1
fi
state=$(cd "$state" && pwd)
# shellcheck source=wine-env.sh
. "$here/wine-env.sh" "$state"
# Tests see Wine search as Windows does. bcrypt.dll is no KnownDLL, so
# Windows looks for it beside the program first; Wine loads its own unless
# told otherwise. And the tests put recording stand-ins in the place of the
# system folder's rundll32.exe and powershell.exe, which Wine runs only when
# told to prefer the files on disk. Wine reads this from the Unix
# environment, which every process of the run inherits.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;bcrypt=n,b;rundll32.exe,powershell.exe=n"

out=$(mktemp "$state/run.XXXXXX.out")
err=$(mktemp "$state/run.XXXXXX.err")
trap 'rm -f "$out" "$err"' EXIT
launch() {
  timeout --kill-after=10 "${TARVELO_WINE_TIMEOUT:-600}" wine "$@" </dev/null >"$out" 2>"$err"
}
launch "$@"
rc=$?
# A failure with no output at all came before the program printed its first
# line: Wine itself did not start it. That alone is tried once more, and says
# so; a program that started and then failed is never run again.
if [ "$rc" -ne 0 ] && [ ! -s "$out" ]; then
  echo "wine-run: $1 ended with code $rc before printing anything; Wine's standard error:" >&2
  cat "$err" >&2
  echo "wine-run: starting it once more" >&2
  launch "$@"
  rc=$?
fi
cat "$out"
cat "$err" >&2
if [ "$rc" -ne 0 ] && [ ! -s "$out" ]; then
  echo "wine-run: $1 ended with code $rc and printed nothing" >&2
fi
exit $rc
