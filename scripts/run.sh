#!/usr/bin/env bash
# Starts the board. On a machine without a display it first starts a private X server and sound
# server (and a tray host), waits for the window, saves a screenshot and prints its path, then
# keeps the board running until Ctrl+C and stops everything it started.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:?usage: run.sh path/to/soundboard}")

# The program writes its audio library beside itself only when none is there: one left from an
# older build would be used instead of the library this build embeds.
library="$(dirname "$program")/bass.dll"
[[ -e $library && $library -ot $program ]] && rm -f "$library"

if [[ -n ${DISPLAY:-} ]]; then
    exec "$program"
fi

# shellcheck source=headless.sh
source "$here/headless.sh"
work=$(mktemp -d -t soundboard-run.XXXXXX)
board=""
finish() {
    # Each step may fail (the board may be gone already); none may keep the servers running.
    if [[ -n $board ]]; then
        kill "$board" 2>/dev/null || true
        wait "$board" 2>/dev/null || true
    fi
    headless_stop_all
}
trap finish EXIT
trap 'exit 0' INT TERM

headless_start_x
headless_start_pulse "$work"
headless_start_tray
echo "Display $DISPLAY, sound server in $work"

"$program" &
board=$!
title=$("$program" --where title)
window=$(headless_wait_window "$title" 20) || { echo "The window did not appear" >&2; exit 1; }
sleep 0.5
shot="$work/soundboard.png"
import -window "$window" "$shot"
echo "Screenshot: $shot"
echo "The board runs on $DISPLAY; press Ctrl+C to stop it."
wait "$board"
