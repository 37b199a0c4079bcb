#!/usr/bin/env bash
# Checks signing end to end with a throwaway self-signed code-signing
# certificate: the release program is signed through tools/sign.sh as
# `make release` signs it, verified trusting that certificate and refused
# without that trust, signed again at the same time to the same bytes,
# refused once a byte changes, and still serves under Wine.
#   sign-check.sh [UNSIGNED.exe]   (default: the release's dist/TarveloArquivador.exe)
# No time-stamp server can be reached here, so it signs without one.
set -euo pipefail
cd "$(dirname "$0")/.."
here=$(pwd)/tools
unsigned=${1:-dist/TarveloArquivador.exe}
[ -f "$unsigned" ] || { echo "sign-check: no $unsigned; run make release first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-sign.XXXXXX")
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  bash "$here/wine-prefix.sh" build/windows-x64/wine stop
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "sign-check: $*" >&2; exit 1; }

# The certificate, its key and its password live in the work folder alone.
umask 077
openssl rand -hex 16 | tr -d '\n' >"$work/password"
openssl req -x509 -newkey rsa:3072 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=Tarvelo Arquivador (teste)/O=Tarvelo" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" 2>"$work/openssl.log" ||
  { cat "$work/openssl.log" >&2; fail "cannot make the certificate"; }
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/cert.pfx" \
  -passout "file:$work/password" || fail "cannot make the PFX"
rm -f "$work/key.pem"

export TARVELO_SIGN_PFX=$work/cert.pfx
export TARVELO_SIGN_CAFILE=$work/cert.pem
export TARVELO_SIGN_TIME
TARVELO_SIGN_TIME=$(date +%s)

# 1. Signed with the password from a file, and verified by sign.sh itself.
TARVELO_SIGN_PASSWORD_FILE=$work/password bash "$here/sign.sh" "$unsigned" "$work/signed.exe"
osslsigncode verify -in "$work/signed.exe" -CAfile "$work/cert.pem" >"$work/verify.log" 2>&1 ||
  { cat "$work/verify.log" >&2; fail "the signed program does not verify"; }
grep -q 'Signature verification: ok' "$work/verify.log" || fail "no good signature"
grep -q 'Message digest algorithm *: SHA256' "$work/verify.log" || fail "the digest is not SHA-256"
grep -q 'Text description: Tarvelo Arquivador' "$work/verify.log" || fail "no product name in the signature"
grep -q 'URL description: https://' "$work/verify.log" || fail "no URL in the signature"

# 2. Without trust in the throwaway certificate the signature is refused.
if osslsigncode verify -in "$work/signed.exe" -CAfile /etc/ssl/certs/ca-certificates.crt >"$work/untrusted.log" 2>&1 &&
  grep -q 'Signature verification: ok' "$work/untrusted.log"; then
  fail "a self-signed signature verified without trust in its certificate"
fi

# 3. The same bytes at the same time sign to the same bytes, whichever way
#    the password comes.
TARVELO_SIGN_PASSWORD=$(cat "$work/password") bash "$here/sign.sh" "$unsigned" "$work/again.exe"
cmp -s "$work/signed.exe" "$work/again.exe" || fail "two signatures of the same bytes at one time differ"
cmp -s "$unsigned" "$work/signed.exe" && fail "the signed program equals the unsigned one"

# 4. A byte changed after signing fails verification.
cp "$work/signed.exe" "$work/changed.exe"
offset=$((0x1000 + 200))
byte=$(od -An -tu1 -j "$offset" -N1 "$work/changed.exe" | tr -d ' ')
printf "\\$(printf '%03o' $(((byte + 1) % 256)))" | dd of="$work/changed.exe" bs=1 seek="$offset" conv=notrunc 2>/dev/null
cmp -s "$work/signed.exe" "$work/changed.exe" && fail "the byte did not change"
if osslsigncode verify -in "$work/changed.exe" -CAfile "$work/cert.pem" >"$work/changed.log" 2>&1; then
  fail "a program changed after signing still verifies"
fi
grep -q 'MISMATCH' "$work/changed.log" || { cat "$work/changed.log" >&2; fail "the change was not found"; }

# 5. The signed program serves under Wine and answers /status.
state=$(pwd)/build/windows-x64/wine
bash "$here/wine-prefix.sh" "$state"
(
  # shellcheck source=wine-env.sh
  . "$here/wine-env.sh" "$state"
  exec timeout 120 wine "$work/signed.exe" --serve </dev/null >"$work/serve.out" 2>"$work/serve.err"
) &
server=$!
config=""
answer=""
# Until it answers, or the hang guard of 120 s that only a hang reaches.
deadline=$((SECONDS + 120))
while [ $SECONDS -lt $deadline ]; do
  config=$(find "$state/prefix/drive_c/users" -path '*AppData/Local/Tarvelo/Arquivador/config.json' 2>/dev/null | head -1)
  if [ -n "$config" ]; then
    token=$(sed -n 's/.*"token": *"\([A-Za-z0-9_-]*\)".*/\1/p' "$config")
    answer=$(curl -s --max-time 2 -H 'Host: 127.0.0.1:47831' -H "Authorization: Bearer $token" \
      http://127.0.0.1:47831/status || true)
    case "$answer" in *'"name":"Tarvelo Arquivador"'*) break ;; esac
  fi
  sleep 0.3
done
case "$answer" in
  *'"name":"Tarvelo Arquivador"'*) ;;
  *) cat "$work/serve.err" >&2; fail "the signed program did not answer /status under Wine: $answer" ;;
esac
curl -s --max-time 5 -X POST -H 'Host: 127.0.0.1:47831' -H 'Origin: http://127.0.0.1:47831' \
  -H "Authorization: Bearer $token" -H 'Content-Type: application/json' -d '{}' \
  http://127.0.0.1:47831/stop >/dev/null || true
wait "$server" || fail "the signed program did not end after /stop"
server=""
echo "sign-check: signed, verified, reproducible at a fixed time, a changed byte refused, and served under Wine"
