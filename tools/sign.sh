#!/usr/bin/env bash
# Signs a Windows program with Authenticode and verifies the signature.
#   sign.sh IN.exe OUT.exe
# Taken from the environment:
#   TARVELO_SIGN_PFX            the code-signing certificate and its key (PKCS#12)
#   TARVELO_SIGN_PASSWORD_FILE  a file holding the PFX's password, or
#   TARVELO_SIGN_PASSWORD       the password itself; never a command-line argument,
#                               which every user of the machine can read
#   TARVELO_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamp server (optional)
#   TARVELO_SIGN_TIME           the signing time, in seconds since 1970 (optional;
#                               two signatures of the same bytes at one time are equal)
#   TARVELO_SIGN_CAFILE         the certificates to verify against (default: the
#                               system's trusted ones)
#   TARVELO_SIGN_URL            the URL in the signature (default: the panel)
# The signature carries a SHA-256 digest and the product's name and URL.
set -euo pipefail
in=$1
out=$2
: "${TARVELO_SIGN_PFX:?TARVELO_SIGN_PFX names no certificate}"
[ -f "$TARVELO_SIGN_PFX" ] || { echo "sign: no certificate at $TARVELO_SIGN_PFX" >&2; exit 1; }

# The password reaches osslsigncode as a file: the one named, or a pipe that
# holds the variable's value.
if [ -n "${TARVELO_SIGN_PASSWORD_FILE:-}" ]; then
  exec 8<"$TARVELO_SIGN_PASSWORD_FILE"
elif [ -n "${TARVELO_SIGN_PASSWORD+set}" ]; then
  exec 8< <(printf '%s' "$TARVELO_SIGN_PASSWORD")
else
  echo "sign: set TARVELO_SIGN_PASSWORD_FILE or TARVELO_SIGN_PASSWORD" >&2
  exit 1
fi

options=(-pkcs12 "$TARVELO_SIGN_PFX" -readpass /dev/fd/8 -h sha256
  -n "Tarvelo Arquivador" -i "${TARVELO_SIGN_URL:-https://painel.tarvelo.com.br}")
if [ -n "${TARVELO_SIGN_TIMESTAMP_URL:-}" ]; then options+=(-ts "$TARVELO_SIGN_TIMESTAMP_URL"); fi
if [ -n "${TARVELO_SIGN_TIME:-}" ]; then options+=(-time "$TARVELO_SIGN_TIME"); fi

rm -f "$out"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! osslsigncode sign "${options[@]}" -in "$in" -out "$out" >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$out"
  echo "sign: signing failed" >&2
  exit 1
fi
exec 8<&-

verify=(-in "$out" -CAfile "${TARVELO_SIGN_CAFILE:-/etc/ssl/certs/ca-certificates.crt}")
if ! osslsigncode verify "${verify[@]}" >"$log" 2>&1 || ! grep -q '^Signature verification: ok' "$log"; then
  cat "$log" >&2
  rm -f "$out"
  echo "sign: the signature just made does not verify" >&2
  exit 1
fi
echo "sign: $out signed and verified"
