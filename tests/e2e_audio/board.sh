# Sourced by the board's sound tests and benchmarks, after scripts/headless.sh: starts the real
# program from a directory of its own and presses its controls with the mouse, as a user would.
# shellcheck shell=bash

BOARD_TITLE="YY主持、主播、直播、快手直播录段子必备音效软件"
BOARD_PID=""
BOARD_WINDOW=""
BOARD_X=0
BOARD_Y=0
RECORDER_PIDS=()

# Starts DIR/soundboard with DIR as its working directory and waits for its window.
board_start() {
    local dir=$1
    (cd "$dir" && exec ./soundboard) >>"$dir/board.log" 2>&1 &
    BOARD_PID=$!
    BOARD_WINDOW=$(headless_wait_window "$BOARD_TITLE" 20) || { echo "no board window" >&2; return 1; }
    eval "$(xdotool getwindowgeometry --shell "$BOARD_WINDOW")"
    BOARD_X=$X BOARD_Y=$Y
    # Away from every control, so no hover is pending when the first click comes.
    xdotool mousemove 0 0
    sleep 0.5
}

# Closes the window the way a window manager does (WM_CLOSE_PROGRAM is the wm_close helper) and
# waits for the process to end.
board_close() {
    [[ -n $BOARD_PID ]] || return 0
    "$WM_CLOSE_PROGRAM" "$BOARD_WINDOW" || true
    for _ in $(seq 30); do
        kill -0 "$BOARD_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill "$BOARD_PID" 2>/dev/null || true
    wait "$BOARD_PID" 2>/dev/null || true
    BOARD_PID=""
}

# The window-relative centre of a control, and a click there.
board_click_at() {
    xdotool mousemove $((BOARD_X + $1)) $((BOARD_Y + $2)) click 1
}

# Shows tab page 1, 2 or 3: the page headers sit along the tab control's top edge at 0,125.
board_show_page() {
    local widths=(77 82 75 82 76) x=0 i
    for ((i = 0; i < $1 - 1; i++)); do x=$((x + widths[i])); done
    board_click_at $((x + widths[$1 - 1] / 2)) $((125 + 11))
    sleep 0.2
}

# Window-relative centre of 按钮N: 72 × 32 buttons at 6 + 78·(column − 1), 32 + 32·(row − 1) in
# the tab control. SOUND_CHECK_PROGRAM says where each button sits.
board_button_centre() {
    local page column row
    read -r page column row < <("$SOUND_CHECK_PROGRAM" where "$1")
    echo "$page $((6 + 78 * (column - 1) + 36)) $((125 + 32 + 32 * (row - 1) + 16))"
}

# Clicks 按钮N on its page (showing the page first when asked with a second argument).
board_click_button() {
    local page x y
    read -r page x y < <(board_button_centre "$1")
    [[ ${2:-} == show ]] && board_show_page "$page"
    board_click_at "$x" "$y"
}

# "停止播放", 超级按钮1 at 312,85, 72 × 28: its window-relative centre, and a click there.
board_stop_centre() {
    echo $((312 + 36)) $((85 + 14))
}
board_click_stop() {
    board_click_at $(board_stop_centre)
}

# Records a sink's monitor as raw 16-bit stereo at 44,100 Hz until board_stop_recorders.
board_record() {
    parec --device="$1.monitor" --format=s16le --rate=44100 --channels=2 --latency-msec=10 --raw \
        >"$2" 2>/dev/null &
    RECORDER_PIDS+=($!)
}

board_stop_recorders() {
    local pid
    for pid in "${RECORDER_PIDS[@]}"; do kill -INT "$pid" 2>/dev/null || true; done
    for pid in "${RECORDER_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    RECORDER_PIDS=()
}

# Everything the board's tests start, stopped by PID: recorders, the program, the servers.
board_stop_all() {
    board_stop_recorders
    if [[ -n $BOARD_PID ]]; then
        kill "$BOARD_PID" 2>/dev/null || true
        wait "$BOARD_PID" 2>/dev/null || true
        BOARD_PID=""
    fi
    headless_stop_all
}
