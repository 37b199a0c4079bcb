#!/usr/bin/env bash
# Builds the Windows release twice, in two folders, and publishes it only if
# both builds gave the same bytes: dist/TarveloArquivador.exe, stripped, with
# its SHA-256 beside it; signed when a certificate is given (tools/sign.sh).
# Also checks what Windows reads from the file: an x86-64 GUI program with its
# manifest and version resource, importing KnownDLLs only.
set -euo pipefail
cd "$(dirname "$0")/.."
export SOURCE_DATE_EPOCH=1767225600  # 2026-01-01, fixed: no build time in the bytes
jobs=$(nproc)

build() {
  local dir=$1
  cmake --preset windows-x64 -B "$dir" -DTARVELO_BUILD_TESTS=OFF -DTARVELO_REPRODUCIBLE=ON >"$dir.log" 2>&1 ||
    { cat "$dir.log" >&2; exit 1; }
  cmake --build "$dir" --target tarvelo_program -j "$jobs" >>"$dir.log" 2>&1 || { cat "$dir.log" >&2; exit 1; }
}
mkdir -p build
build build/release-a
build build/release-second-place
a=build/release-a/archiver/TarveloArquivador.exe
b=build/release-second-place/archiver/TarveloArquivador.exe
if ! cmp -s "$a" "$b"; then
  echo "release: the two builds differ; the release is not reproducible" >&2
  cmp "$a" "$b" | head -5 >&2 || true
  exit 1
fi

objdump=x86_64-w64-mingw32-objdump
header=$("$objdump" -f "$a")
private=$("$objdump" -p "$a")
sections=$("$objdump" -h "$a")
grep -q 'file format pei-x86-64' <<<"$header" || { echo "release: not an x86-64 PE file" >&2; exit 1; }
grep -q 'Subsystem.*(Windows GUI)' <<<"$private" || { echo "release: not a GUI-subsystem program" >&2; exit 1; }
if grep -q '\.debug' <<<"$sections"; then echo "release: not stripped" >&2; exit 1; fi
resources=$(x86_64-w64-mingw32-windres -i "$a" -O rc 2>/dev/null)
grep -q 'RT_MANIFEST' <<<"$resources" || { echo "release: no manifest" >&2; exit 1; }
grep -q 'asInvoker' <<<"$resources" || { echo "release: the manifest does not run as invoker" >&2; exit 1; }
grep -q 'longPathAware' <<<"$resources" || { echo "release: the manifest is not long-path aware" >&2; exit 1; }
grep -q 'VERSIONINFO' <<<"$resources" || { echo "release: no version resource" >&2; exit 1; }
grep -q '"ProductName", "Tarvelo Arquivador"' <<<"$resources" || { echo "release: wrong product name" >&2; exit 1; }
grep -q 'RT_GROUP_ICON' <<<"$resources" || { echo "release: no icon" >&2; exit 1; }
# Only KnownDLLs may be imported: Windows loads those from the system folder
# alone, and any other imported DLL is looked for beside the program first,
# which is Downloads when a user runs the installer from there. The list is
# the KnownDLLs key of Windows 10 and 11.
known_dlls=" advapi32 clbcatalog combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32 msctf
  msvcrt normaliz nsi ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32 shlwapi user32 wldap32 ws2_32 "
imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$private" | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
for dll in $imports; do
  if ! grep -qw -- "${dll%.dll}" <<<"$known_dlls" || [ "${dll%.dll}.dll" != "$dll" ]; then
    echo "release: imports $dll, which is not a KnownDLL: Windows would load it from beside the program" >&2
    exit 1
  fi
done

mkdir -p dist
rm -f dist/TarveloArquivador.exe dist/TarveloArquivador.exe.sha256
# With a certificate (TARVELO_SIGN_PFX, see tools/sign.sh) the published
# program is the signed one, and its checksum is that of the signed bytes.
# Without, it stays unsigned and byte for byte reproducible.
if [ -n "${TARVELO_SIGN_PFX:-}" ]; then
  bash tools/sign.sh "$a" dist/TarveloArquivador.exe
  kind="signed"
else
  cp "$a" dist/TarveloArquivador.exe
  kind="unsigned"
fi
(cd dist && sha256sum TarveloArquivador.exe >TarveloArquivador.exe.sha256)
echo "release: dist/TarveloArquivador.exe, reproducible, $kind; imports: $imports"
cat dist/TarveloArquivador.exe.sha256
