#!/usr/bin/env bash
# Runs a command in a network namespace of its own, with only a loopback
# interface, so that the test suites that serve on the program's fixed port
# 127.0.0.1:47831 meet neither a program already serving on the machine (a
# developer's `make run`, an installed copy started at logon) nor another
# test run. root makes the namespace itself; any other user maps itself to
# root in a user namespace first. Where neither can be done, the command
# runs on the machine's own network, with a warning: stop whatever serves
# on port 47831 first.
#   own-network.sh COMMAND [ARGS...]
set -euo pipefail
if [ -n "${TARVELO_OWN_NETWORK:-}" ]; then
  ip link set lo up
  exec "$@"
fi
if [ "$(id -u)" -eq 0 ]; then userns=(); else userns=(-r); fi
here=$(cd "$(dirname "$0")" && pwd)
if unshare "${userns[@]}" -n true 2>/dev/null; then
  exec env TARVELO_OWN_NETWORK=1 unshare "${userns[@]}" -n bash "$here/own-network.sh" "$@"
fi
echo "own-network: this machine gives no network namespace; running on its own network," \
  "where a program serving on 127.0.0.1:47831 breaks the suites that start the program" >&2
exec "$@"
