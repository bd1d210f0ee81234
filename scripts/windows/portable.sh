#!/usr/bin/env bash
# Makes the portable folder of the Windows program and its zip: the program alone (stripped; it
# must need no DLL that is not part of Windows), the README, the licences and copyright notices
# of what is linked into it, and the relink kit (relink-kit.sh).
#   portable.sh <exe> <folder> <zip> <README> <relink kit> <notice>...
# A notice is given as <name>=<file>; it goes to <folder>/LICENSES/<name>.txt.
set -euo pipefail
exe=$1 out=$2 zip=$3 readme=$4 kit=$5
shift 5
# The binary tools of the target: the cross tools here, the native ones on Windows (MSYS2).
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
strip=${STRIP:-x86_64-w64-mingw32-strip}

rm -rf "$out"
mkdir -p "$out/LICENSES"
cp "$exe" "$out/"
"$strip" --strip-unneeded "$out/${exe##*/}"
# Every DLL it imports is one of Windows' own: a copy of the exe alone starts anywhere.
foreign=$("$objdump" -p "$out/${exe##*/}" | sed -n 's/^\s*DLL Name: //p' |
  grep -viE '^(kernel32|user32|gdi32|gdiplus|advapi32|shell32|shlwapi|ole32|oleaut32|uuid|comdlg32|comctl32|imm32|winmm|ws2_32|mpr|netapi32|userenv|version|winspool\.drv|uxtheme|dwmapi|d3d9|d3d11|d3d12|dxgi|dwrite|d2d1|setupapi|wtsapi32|authz|crypt32|secur32|bcrypt|ncrypt|iphlpapi|dnsapi|avrt|msvcrt|shcore|api-ms-win-[a-z0-9-]+)\.dll$' ||
  true)
if [[ -n $foreign ]]; then
  echo "portable.sh: ${exe##*/} needs DLLs that Windows does not have: $foreign" >&2
  exit 1
fi
sed 's/$/\r/' "$readme" >"$out/README.txt"
for notice in "$@"; do
  cp "${notice#*=}" "$out/LICENSES/${notice%%=*}.txt"
done
cp -r "$kit" "$out/relink"
rm -f "$zip"
(cd "$(dirname "$out")" && zip -qr9 "$zip" "$(basename "$out")")
echo "Portable folder $out: ${exe##*/} $(du -h "$out/${exe##*/}" | cut -f1), zip $zip ($(du -h "$zip" | cut -f1))"
