#!/usr/bin/env bash
# Click to sound of the Windows program under Wine beside the Linux program, in one run, on the
# same null sink of a private PulseAudio daemon, under a private X server with twm (Wine's windows
# are X windows, so the same XTest press reaches both): e2e_click_probe (its method is described
# at its top) presses a sound button of each board in turn, PRESSES (default 20) times, each time
# beside paplay of the same clip and a warm stream; then the same for the other board. The
# figures of the Windows program are Wine's: its audio driver adds its own queue to WASAPI's.
#
#   wine_click.sh LINUX-BUILD-DIR WINDOWS-FOLDER
#
# WINDOWS-FOLDER holds soundboard.exe with the DLLs it needs (the portable folder). A Wine prefix
# of the run's own is made (about 35 s) unless WINEPREFIX names one.
set -euo pipefail
build=$(realpath "${1:?usage: wine_click.sh LINUX-BUILD-DIR WINDOWS-FOLDER}")
windows=$(realpath "${2:?usage: wine_click.sh LINUX-BUILD-DIR WINDOWS-FOLDER}")
presses=${PRESSES:-20}
button=${CLICK_BUTTON:-22}
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/headless.sh"
source "$here/../../tests/e2e_audio/board.sh"
SOUND_CHECK_PROGRAM=$build/tests/e2e_audio/sound_check

work=$(mktemp -d -t soundboard-wine-click.XXXXXX)
wine_board=""
cleanup() {
    [[ -n $wine_board ]] && kill "$wine_board" 2>/dev/null
    [[ -n ${WINEPREFIX:-} ]] && "$wineserver" -k 2>/dev/null
    board_stop_all
    rm -rf "$work"
}
trap cleanup EXIT
headless_start_x
headless_start_wm "$work/twmrc"
headless_start_pulse "$work/pulse" "a=Speakers A" "b=Speakers B"
export PULSE_SERVER=unix:$PULSE_RUNTIME_PATH/native WINEDEBUG=-all
if [[ -z ${WINEPREFIX:-} ]]; then
    export WINEPREFIX=$work/wine-prefix
    "$wine" wineboot -i >/dev/null 2>&1
fi
"$wineserver" -p
sleep 2 # the keep-alive streams bring both sinks down to low latency
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"

"$SOUND_CHECK_PROGRAM" wav "$button" "$work/clip.wav"
onset=$("$SOUND_CHECK_PROGRAM" onset "$button")
onset=${onset#onset_ms=}
read -r stop_x stop_y < <(board_stop_centre)
read -r page x y < <(board_button_centre "$button")

# Presses the button of the board whose window is BOARD_WINDOW at BOARD_X, BOARD_Y.
probe() {
    board_show_page "$page"
    xdotool mousemove 0 0
    sleep 0.5
    "$build/bench/e2e_audio/e2e_click_probe" a.monitor "$((BOARD_X + x))" "$((BOARD_Y + y))" \
        "$work/clip.wav" "$presses" "$onset" "$((BOARD_X + stop_x))" "$((BOARD_Y + stop_y))"
}

mkdir "$work/linux"
cp "$build/app/soundboard" "$work/linux/"
board_start "$work/linux"
echo "Click to sound, 按钮$button, $presses presses: the Linux program (PulseAudio)"
probe
kill "$BOARD_PID" 2>/dev/null || true
wait "$BOARD_PID" 2>/dev/null || true
BOARD_PID=""

cp -r "$windows" "$work/windows"
started=$(date +%s.%N)
(cd "$work/windows" && exec "$wine" soundboard.exe) >"$work/wine.log" 2>&1 &
wine_board=$!
BOARD_WINDOW=$(headless_wait_window "$(board_where title)" 60) || {
    cat "$work/wine.log" >&2
    echo "no window of the Windows program" >&2
    exit 1
}
echo "the Windows program's window under Wine after $(awk "BEGIN { printf \"%.1f\", $(date +%s.%N) - $started }") s"
eval "$(xdotool getwindowgeometry --shell "$BOARD_WINDOW")"
BOARD_X=$X BOARD_Y=$Y
sleep 1
echo "Click to sound, 按钮$button, $presses presses: the Windows program under Wine (WASAPI)"
probe
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
