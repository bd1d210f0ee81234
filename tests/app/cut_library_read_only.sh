#!/usr/bin/env bash
# A bass.dll cut off in a folder the user may not write (so it cannot be written again): the error
# box titled bass.dll, then exit code -1 once it is closed, as for a missing library; never a
# signal from the system's loader. As root the board runs as the user nobody.
set -euo pipefail
program=$1 library=$2 WM_CLOSE_PROGRAM=$3
source "$(dirname "$0")/../../scripts/headless.sh"
work=$(mktemp -d -t soundboard-cut.XXXXXX)
chmod 755 "$work"
trap 'headless_stop_all; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; cat "$work/log" >&2; exit 1; }
headless_start_x
mkdir -p "$work/app" "$work/user"
chmod 700 "$work/user"
as_user=()
if [[ $(id -u) -eq 0 ]]; then
    chown nobody:nogroup "$work/user"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
size=$(stat -c %s "$library")
for cut in 64 4096 $((size / 2)) $((size - 4096)); do
    cp "$program" "$work/app/soundboard"
    head -c "$cut" "$library" >"$work/app/bass.dll"
    chmod 555 "$work/app"
    status=0
    (cd "$work/app" && exec "${as_user[@]}" env HOME="$work/user" XDG_RUNTIME_DIR="$work/user" \
        SDL_AUDIODRIVER=dummy ./soundboard) >"$work/log" 2>&1 &
    board=$!
    box=$(headless_wait_window bass.dll 30) || fail "cut at $cut: no error box"
    "$WM_CLOSE_PROGRAM" "$box"
    wait "$board" || status=$?
    [[ $status == 255 ]] || fail "cut at $cut: exit status $status, not 255"
    [[ $(stat -c %s "$work/app/bass.dll") == "$cut" ]] || fail "cut at $cut: the file was replaced"
    chmod 755 "$work/app"
    echo "ok: cut at $cut of $size bytes: the error box, exit -1"
done
echo PASS
