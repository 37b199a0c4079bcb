#!/usr/bin/env bash
# Runs the browser suite in network and mount namespaces of its own: only a
# loopback interface, and a hosts file that maps the panel's names to
# loopback addresses of their own, where the suite serves a small HTTPS page.
# Both browsers then load the panel's page by its real name, from an address
# that counts as public, and call the program on 127.0.0.1:47831 as on the
# web. Nothing leaves the machine, and the machine's own /etc/hosts and
# port 47831 are untouched.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
if [ -z "${TARVELO_IN_NAMESPACE:-}" ]; then
  # root makes the namespaces itself; any other user maps itself to root in
  # a user namespace first.
  if [ "$(id -u)" -eq 0 ]; then userns=(); else userns=(-r); fi
  exec env TARVELO_IN_NAMESPACE=1 unshare "${userns[@]}" -n -m bash "$here/run.sh" "$@"
fi
ip link set lo up
hosts=$(mktemp /tmp/tarvelo-hosts.XXXXXX)
trap 'rm -f "$hosts"' EXIT
cat >"$hosts" <<'HOSTS'
127.0.0.1 localhost
127.0.0.2 painel.tarvelo.com.br
127.0.0.3 app.tarvelo.com.br
127.0.0.4 evil.example.com
HOSTS
mount --bind "$hosts" /etc/hosts
node --test "$@"
