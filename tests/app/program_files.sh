#!/usr/bin/env bash
# The program's own files, on the real program: started from a folder whose name is GBK bytes (not
# UTF-8), it writes bass.dll into that very folder, loads it from there and saves a device pick in
# 配置.ini beside it; started beside a bass.dll cut to half its size (what a write cut off by a
# full disk leaves), it writes the library again and opens its window instead of crashing in the
# system's loader.
set -euo pipefail
program=$1 library=$2 SOUND_CHECK_PROGRAM=$3 WM_CLOSE_PROGRAM=$4
here=$(dirname "$0")
source "$here/../../scripts/headless.sh"
source "$here/../../scripts/board.sh"

work=$(mktemp -d -t soundboard-files.XXXXXX)
cleanup() {
    board_stop_all
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    cat "$work"/*/board.log >&2 2>/dev/null || true
    exit 1
}

headless_start_x
headless_start_pulse "$work/pulse" "a=Speakers A"
mkdir -p "$work/boards"

# --- A folder named 音效 in GBK.
folder=$work/boards/$'\xd2\xf4\xd0\xa7'
mkdir "$folder"
cp "$program" "$folder/soundboard"
board_start "$folder" || fail "no window from the GBK-named folder"
cmp -s "$library" "$folder/bass.dll" || fail "bass.dll is not in the GBK-named folder"
mapfile -t devices < <("$SOUND_CHECK_PROGRAM" devices "$folder/bass.dll")
board_open_device_list || fail "the drop-down list did not open"
board_pick_listed_device 2 "${#devices[@]}"
settings=$folder/配置.ini
for _ in $(seq 50); do
    [[ -s $settings ]] && break
    sleep 0.1
done
expected=$(printf '[设置]\r\n通道=2\r\n' | iconv -f UTF-8 -t GBK | od -An -tx1)
[[ $(od -An -tx1 "$settings" 2>/dev/null) == "$expected" ]] || fail "no pick saved beside the program"
board_close
listing=$(cd "$work/boards" && find . | LC_ALL=C sort | od -c | head -n 3)
[[ $(ls -A "$work/boards" | wc -l) == 1 ]] || fail "files written outside the folder: $listing"
echo "ok: bass.dll and 配置.ini in the GBK-named folder"

# --- A bass.dll cut to half its size.
mkdir "$work/boards/cut"
cp "$program" "$work/boards/cut/soundboard"
head -c $(($(stat -c %s "$library") / 2)) "$library" >"$work/boards/cut/bass.dll"
board_start "$work/boards/cut" || fail "no window beside a cut-off bass.dll"
cmp -s "$library" "$work/boards/cut/bass.dll" || fail "the cut-off bass.dll was not written again"
board_close
echo "ok: a cut-off bass.dll is written again"
echo PASS
