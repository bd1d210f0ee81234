# Sourced by the board's sound tests and benchmarks, after scripts/headless.sh: starts the real
# program from a directory of its own and presses its controls with the mouse, as a user would.
# SOUND_CHECK_PROGRAM (the sound_check helper) says where the window's controls lie and what the
# window is titled, from the program's own tables.
# shellcheck shell=bash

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
    BOARD_WINDOW=$(headless_wait_window "$(board_where title)" 20) ||
        { echo "no board window" >&2; return 1; }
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

# F6 pressed anywhere, held as a hand holds it.
board_press_f6() {
    xdotool keydown F6
    sleep 0.05
    xdotool keyup F6
}

# Waits up to 10 s for the window to reach a map state (IsViewable, IsUnMapped); returns 1 when it
# does not.
board_wait_map_state() {
    for _ in $(seq 200); do
        [[ $(xwininfo -id "$BOARD_WINDOW" | awk '/Map State:/ {print $3}') == "$1" ]] && return 0
        sleep 0.05
    done
    return 1
}

# The device list of the board in DIR (its bass.dll's), as "number name" lines in BOARD_DEVICES.
board_list_devices() {
    mapfile -t BOARD_DEVICES < <("$SOUND_CHECK_PROGRAM" devices "$1/bass.dll")
}

# The number of the device NAME in BOARD_DEVICES; nothing when it is not listed.
board_device_number() {
    local line
    for line in "${BOARD_DEVICES[@]}"; do
        [[ ${line#* } == "$1" ]] && echo "${line%% *}"
    done
    return 0
}

# What the program's tables say: a rectangle as "left top width height" in the window, or the
# title (see the top of sound_check.cpp).
board_where() {
    "$SOUND_CHECK_PROGRAM" where "$@"
}

# The window-relative centre of a control (its name), or of page N's header ("page N").
board_centre() {
    local x y w h
    read -r x y w h < <(board_where "$@")
    echo "$((x + w / 2)) $((y + h / 2))"
}

# A click at a window-relative point.
board_click_at() {
    xdotool mousemove $((BOARD_X + $1)) $((BOARD_Y + $2)) click 1
}

# Shows tab page N by a click on its header.
board_show_page() {
    local x y
    read -r x y < <(board_centre page "$1")
    board_click_at "$x" "$y"
    sleep 0.2
}

# Page and window-relative centre of 按钮N.
board_button_centre() {
    local page x y w h
    read -r page x y w h < <(board_where "$1")
    echo "$page $((x + w / 2)) $((y + h / 2))"
}

# Clicks 按钮N on its page (showing the page first when asked with a second argument).
board_click_button() {
    local page x y
    read -r page x y < <(board_button_centre "$1")
    [[ ${2:-} == show ]] && board_show_page "$page"
    board_click_at "$x" "$y"
}

# "停止播放": its window-relative centre, and a click there.
board_stop_centre() {
    board_centre 超级按钮1
}
board_click_stop() {
    local x y
    read -r x y < <(board_stop_centre)
    board_click_at "$x" "$y"
}

# 组合框1's drop-down list, when shown (a window as wide as the box and taller): prints its
# screen position and height as "X Y HEIGHT"; returns 1 when it is not shown.
board_device_list_window() {
    local w h id
    read -r _ _ w h < <(board_where 组合框1)
    for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
        [[ $id == "$BOARD_WINDOW" ]] && continue
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
        ((WIDTH == w && HEIGHT > h)) && { echo "$X $Y $HEIGHT"; return 0; }
    done
    return 1
}

# Opens 组合框1's drop-down with its arrow, as a user does, and waits for the list to show.
# Sets BOARD_LIST_X, BOARD_LIST_Y, BOARD_LIST_HEIGHT (screen coordinates); fails when it does not
# open.
board_open_device_list() {
    local x y w h list
    read -r x y w h < <(board_where 组合框1)
    board_click_at $((x + w - 9)) $((y + h / 2))
    for _ in $(seq 30); do
        if list=$(board_device_list_window); then
            read -r BOARD_LIST_X BOARD_LIST_Y BOARD_LIST_HEIGHT <<<"$list"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# The screen point of device N (the list's item N − 1) in the open drop-down of COUNT devices.
board_listed_device_point() {
    local n=$1 count=$2 w row
    read -r _ _ w _ < <(board_where 组合框1)
    row=$(((BOARD_LIST_HEIGHT - 2) / count))
    echo "$((BOARD_LIST_X + w / 2)) $((BOARD_LIST_Y + 1 + row * (n - 1) + row / 2))"
}

# Picks device N in the open drop-down of COUNT devices with the mouse.
board_pick_listed_device() {
    local x y
    read -r x y < <(board_listed_device_point "$1" "$2")
    xdotool mousemove "$x" "$y" click 1
}

# Waits up to 10 s for 组合框1's drop-down list to close; returns 1 when it stays open.
board_wait_list_closed() {
    for _ in $(seq 100); do
        board_device_list_window >/dev/null || return 0
        sleep 0.1
    done
    return 1
}

# Picks device N of COUNT in 组合框1's drop-down, clicked by WINDOW_ANSWER_PROGRAM (the
# window_answer helper), and prints how long the GUI thread then left the window unanswered, in
# ms. With a third argument, that process (the sound server) is stopped with SIGSTOP once the list
# is open, just before the click. Returns 1 with the reason when the list does not open or the
# window stops answering.
board_timed_pick() {
    local x y answer
    board_open_device_list || { echo "the drop-down list did not open" >&2; return 1; }
    read -r x y < <(board_listed_device_point "$1" "$2")
    [[ -z ${3:-} ]] || kill -STOP "$3"
    answer=$("$WINDOW_ANSWER_PROGRAM" "$BOARD_WINDOW" "$x" "$y" 1) ||
        { echo "the window stopped answering: $answer" >&2; return 1; }
    answer=${answer#longest_unanswered_ms=}
    echo "${answer%% *}"
}

# The window as shown, as $HEADLESS_WORK/window-NAME.png, and the edit field of 组合框1 in it
# without the arrow button (the box's right 22 pixels, which light up while the list has the
# focus), as combo-NAME.png.
board_combo_shot() {
    local x y w h
    read -r x y w h < <(board_where 组合框1)
    import -window "$BOARD_WINDOW" "$HEADLESS_WORK/window-$1.png"
    convert "$HEADLESS_WORK/window-$1.png" -crop "$((w - 22))x$h+$x+$y" +repage \
        "$HEADLESS_WORK/combo-$1.png"
}

# How many pixels of two pictures differ.
board_differing_pixels() { compare -metric AE -fuzz 10% "$1" "$2" null: 2>&1 || true; }

# 按钮7 pressed while the monitors of sinks ON and OFF record: prints what each heard, and returns
# 1 with the reason unless ON sounded for at least a second and OFF not for one sample. NAME names
# the recordings in $HEADLESS_WORK.
board_heard_on_only() {
    local on=$1 off=$2 name=$3 heard_on heard_off sounding
    board_record "$on" "$HEADLESS_WORK/$name-$on.raw"
    board_record "$off" "$HEADLESS_WORK/$name-$off.raw"
    sleep 0.5
    board_click_button 7
    sleep 1.5
    board_stop_recorders
    heard_on=$("$SOUND_CHECK_PROGRAM" heard "$HEADLESS_WORK/$name-$on.raw")
    heard_off=$("$SOUND_CHECK_PROGRAM" heard "$HEADLESS_WORK/$name-$off.raw")
    echo "$name: $off $heard_off; $on $heard_on"
    [[ $heard_off =~ peak=0.00000\  ]] || { echo "$name: sound on $off"; return 1; }
    sounding=${heard_on#*sounding_ms=}
    sounding=${sounding%% *}
    ((sounding >= 1000)) || { echo "$name: $on sounded for only $sounding ms"; return 1; }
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
