#!/usr/bin/env bash
# Build times of the Windows build on this machine: the C libraries and Qt as recorded when the
# cache was made, and the board's own cross-build, cleaned and built again now (through ccache
# when the environment asks for it).
set -euo pipefail
tree=$(cd "$(dirname "$0")/../.." && pwd)
libs=$("$tree/scripts/windows/build-libs.sh" --print)
qt=$("$tree/scripts/windows/build-qt.sh" --print)
for folder in "$libs" "$qt"; do
  if [[ -f $folder/build-time.txt ]]; then
    echo "${folder##*/}: $(cat "$folder/build-time.txt")"
  else
    echo "${folder##*/}: not built"
  fi
done
if [[ -f $tree/build/windows/build.ninja ]]; then
  cmake --build "$tree/build/windows" --target clean >/dev/null
  # The clean takes the embedded files' generated assembler sources with it; configuring makes
  # them again.
  cmake "$tree/build/windows" >/dev/null
  start=$(date +%s)
  cmake --build "$tree/build/windows" -j4 >/dev/null
  echo "board (build/windows, -j4): $(($(date +%s) - start)) s wall, load $(cut -d' ' -f1-3 /proc/loadavg)"
else
  echo "board: skipped (no build/windows; make windows)"
fi
