#!/usr/bin/env bash
# Installs the Debian packages that building and testing need. Idempotent:
# when every package is already present it touches nothing and asks no mirror.
set -euo pipefail

packages=(
  cmake make g++ ninja-build
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  libboost1.81-dev
  googletest libbenchmark-dev
  clang libclang-rt-14-dev
  wine wine64
  xvfb
  librsvg2-bin icoutils
  chromium firefox-esr iproute2 openssl osslsigncode
  curl ca-certificates
  nginx-light wrk gnuplot-nox
)
# The browser tests run on Node.js with npm; a machine that has them keeps
# its own, a machine without them gets Debian's.
if ! command -v node >/dev/null 2>&1; then packages+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then packages+=(npm); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# Installing nginx would start the system's own nginx on port 80; this
# policy keeps package scripts from starting services, and goes again.
policy=/usr/sbin/policy-rc.d
made_policy=
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
  $sudo chmod +x "$policy"
  made_policy=1
fi
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
if [ -n "$made_policy" ]; then $sudo rm -f "$policy"; fi
