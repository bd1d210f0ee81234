#!/usr/bin/env bash
# Makes the portable folder of a Windows program and its zip: the program, every DLL it needs
# that is not part of Windows (found in the given folders, then the DLLs those need), the Qt
# plugins named, all stripped.
#   portable.sh <exe> <folder> <zip> <plugin dir> <plugin>... -- <DLL folder>...
# A plugin is given as <kind>/<name> (platforms/qwindows); it goes to <folder>/<kind>/.
set -euo pipefail
exe=$1 out=$2 zip=$3 plugin_dir=$4
shift 4
plugins=()
while [[ $# -gt 0 && $1 != -- ]]; do
  plugins+=("$1")
  shift
done
shift || true
search=("$@")
# The binary tools of the target: the cross tools here, the native ones on Windows (MSYS2).
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
strip=${STRIP:-x86_64-w64-mingw32-strip}

rm -rf "$out"
mkdir -p "$out"
cp "$exe" "$out/"
for plugin in "${plugins[@]}"; do
  mkdir -p "$out/$(dirname "$plugin")"
  cp "$plugin_dir/$plugin.dll" "$out/$plugin.dll"
done

# The DLLs a PE file imports, by name.
imports() {
  "$objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p'
}
find_dll() {
  local dir want=${1,,} f
  for dir in "${search[@]}"; do
    for f in "$dir"/*.dll "$dir"/*.DLL; do
      [[ -e $f ]] || continue
      if [[ ${f##*/} == "$1" || $(basename "${f,,}") == "$want" ]]; then
        echo "$f"
        return 0
      fi
    done
  done
  return 1
}

# Breadth first over the import tables; names not found are Windows' own.
declare -A seen
queue=("$out/${exe##*/}")
for plugin in "${plugins[@]}"; do queue+=("$out/$plugin.dll"); done
while [[ ${#queue[@]} -gt 0 ]]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  while IFS= read -r dll; do
    key=${dll,,}
    [[ -n ${seen[$key]:-} ]] && continue
    seen[$key]=1
    if found=$(find_dll "$dll"); then
      cp "$found" "$out/"
      queue+=("$out/${found##*/}")
    fi
  done < <(imports "$file")
done

find "$out" -type f \( -name '*.exe' -o -name '*.dll' \) -exec "$strip" --strip-unneeded {} +
rm -f "$zip"
(cd "$(dirname "$out")" && zip -qr9 "$zip" "$(basename "$out")")
echo "Portable folder $out ($(du -sh "$out" | cut -f1)), zip $zip ($(du -h "$zip" | cut -f1))"
