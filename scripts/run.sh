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
board=""
on_exit() {
    [[ -z $board ]] && return
    kill "$board" 2>/dev/null
    wait "$board" 2>/dev/null
}
headless_begin run
work=$HEADLESS_WORK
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
# Kept after the run, unlike the work directory.
shot=$(mktemp --suffix=.png -t soundboard-screenshot.XXXXXX)
import -window "$window" "$shot"
echo "Screenshot: $shot"
echo "The board runs on $DISPLAY; press Ctrl+C to stop it."
wait "$board"
