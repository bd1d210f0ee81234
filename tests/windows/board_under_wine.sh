#!/usr/bin/env bash
# The Windows program under Wine, as a user meets it: started from a copy of the portable folder
# under a private X server with a tray host and a PulseAudio daemon with two null sinks, its
# window appears with its title and its client size, written out bass.dll beside it is marked
# hidden, a click on 按钮7 sounds on the default sink and 停止播放 silences it, a pick of
# "Speakers B" in 组合框1 writes 配置.ini beside the exe (GBK, CR LF) and the next start plays on
# B, F6 with the window focused hides it and a click on the tray icon shows it.
# The Linux build's sound_check helper says where the controls are (the same tables) and
# measures the recordings.
#   board_under_wine.sh <portable folder> <wine-run> <sound_check> <artifacts>
set -euo pipefail
portable=$1 wine_run=$2 SOUND_CHECK_PROGRAM=$3 artifacts=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/headless.sh"
source "$here/../e2e_audio/board.sh"

if [[ ! -x $SOUND_CHECK_PROGRAM ]]; then
  echo "skipped: the Linux build's sound_check ($SOUND_CHECK_PROGRAM) is not built"
  exit 77
fi

work=$(mktemp -d -t soundboard-wine.XXXXXX)
cleanup() {
  board_stop_all
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  cp "$work"/*.raw "$work"/*.png "$work"/*.log "$artifacts"/ 2>/dev/null || true
  exit 1
}
step() { echo "ok: $*"; }

mkdir -p "$artifacts"
cp -r "$portable" "$work/app"
settings=$work/app/配置.ini
headless_start_x
headless_start_tray
headless_start_pulse "$work/pulse" "a=Speakers A" "b=Speakers B"
sleep 2 # the keep-alive streams bring both sinks down to low latency
export SOUNDBOARD_WINE_DISPLAY=$DISPLAY
title=$(board_where title)

wine_start() {
  (cd "$work/app" && exec "$wine_run" ./soundboard.exe) >>"$work/board.log" 2>&1 &
  BOARD_PID=$!
  # A cold Wine start is slow: the prefix's services and Qt's font database.
  BOARD_WINDOW=$(headless_wait_window "$title" 90) || fail "no window titled $title"
  eval "$(xdotool getwindowgeometry --shell "$BOARD_WINDOW")"
  BOARD_X=$X BOARD_Y=$Y
  xdotool mousemove 0 0
  sleep 1
}
wine_close() {
  # The window's close box: WM_DELETE_WINDOW, as a window manager sends it.
  xdotool windowclose "$BOARD_WINDOW" 2>/dev/null || xdotool key --window "$BOARD_WINDOW" alt+F4
  for _ in $(seq 100); do
    kill -0 "$BOARD_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill "$BOARD_PID" 2>/dev/null || true
  wait "$BOARD_PID" 2>/dev/null || true
  BOARD_PID=""
}
state() { xwininfo -id "$BOARD_WINDOW" | awk '/Map State:/ {print $3}'; }
expect_state() {
  for _ in $(seq 40); do
    [[ $(state) == "$1" ]] && return 0
    sleep 0.05
  done
  fail "$2: the window is $(state), not $1"
}
sounding_ms() { # figures of sound_check heard → the sounding time in ms
  local s=${1#*sounding_ms=}
  echo "${s%% *}"
}

wine_start
step "the window appears with its title $title"

# The client area as the window's tables give it; with no window manager Wine draws the frame
# itself, inside its X window, so that window may be larger by the frame.
read -r want_w want_h _ < <(board_where window)
((WIDTH >= want_w && WIDTH <= want_w + 32 && HEIGHT >= want_h && HEIGHT <= want_h + 64)) ||
  fail "the window is ${WIDTH}x$HEIGHT, for a client area of ${want_w}x$want_h"
import -window "$BOARD_WINDOW" "$work/window.png"
step "window ${WIDTH}x$HEIGHT for a client area of ${want_w}x$want_h"

# bass.dll written beside the exe, hidden as the program marks it.
[[ -s $work/app/bass.dll ]] || fail "bass.dll was not written beside soundboard.exe"
attributes=$(cd "$work/app" && "$wine_run" cmd /c attrib bass.dll 2>/dev/null | tr -d '\r')
echo "attrib: $attributes"
[[ ${attributes%%Z:*} == *H* || ${attributes%%[A-Z]:\\*} == *H* ]] ||
  fail "bass.dll is not marked hidden ($attributes)"
step "bass.dll written beside the exe and hidden"

# A click on 按钮7 sounds on the default sink; 停止播放 silences it.
board_record a "$work/click.raw"
sleep 0.5
board_click_button 7
sleep 1.5
board_click_stop
sleep 0.5
board_stop_recorders
board_record a "$work/after-stop.raw"
sleep 1
board_stop_recorders
heard=$("$SOUND_CHECK_PROGRAM" heard "$work/click.raw")
after=$("$SOUND_CHECK_PROGRAM" heard "$work/after-stop.raw")
echo "click: $heard; after 停止播放: $after"
(($(sounding_ms "$heard") >= 500)) || fail "按钮7 did not sound on the default sink"
[[ $after =~ peak=0.00000\  ]] || fail "sound went on after 停止播放"
step "按钮7 sounds on Speakers A and 停止播放 silences it"

# F6 with the board's window focused hides it (under Wine the key is seen only while a Wine
# window has the focus); the tray icon shows it again.
xdotool windowactivate "$BOARD_WINDOW" 2>/dev/null || xdotool windowfocus "$BOARD_WINDOW"
sleep 0.3
xdotool keydown F6
sleep 0.05
xdotool keyup F6
expect_state IsUnMapped "F6"
step "F6 hides the window"
icon=""
for id in $(xdotool search --classname soundboard 2>/dev/null); do
  [[ $id == "$BOARD_WINDOW" ]] && continue
  read -r w h mapped < <(xwininfo -id "$id" |
    awk '/Width:/ {w=$2} /Height:/ {h=$2} /Map State:/ {m=$3} END {print w, h, m}')
  ((w <= 64 && h <= 64)) && [[ $mapped == IsViewable ]] && icon=$id
done
[[ -n $icon ]] || fail "no tray icon"
xdotool mousemove --window "$icon" 4 4 click 1
expect_state IsViewable "a click on the tray icon"
step "the tray icon shows it again"
wine_close

# The device pick, remembered beside the exe.
rm -f "$settings"
wine_start
board_open_device_list || fail "the drop-down list did not open"
import -window root "$work/dropdown.png"
# Wine lists the sinks by their descriptions after the default entry: 1 default, 2 A, 3 B.
count=3
board_pick_listed_device 3 "$count"
sleep 1
expected=$(printf '[设置]\r\n通道=%s\r\n' 3 | iconv -f UTF-8 -t GBK | od -An -tx1 | tr -s ' \n' ' ')
written=$(od -An -tx1 "$settings" 2>/dev/null | tr -s ' \n' ' ')
[[ $written == "$expected" ]] || fail "配置.ini holds '$written', not '$expected'"
step "the pick of Speakers B wrote 配置.ini beside the exe in GBK with CR LF"
wine_close
wine_start
board_record a "$work/restart-a.raw"
board_record b "$work/restart-b.raw"
sleep 0.5
board_click_button 7
sleep 1.5
board_stop_recorders
on_a=$("$SOUND_CHECK_PROGRAM" heard "$work/restart-a.raw")
on_b=$("$SOUND_CHECK_PROGRAM" heard "$work/restart-b.raw")
echo "after the restart: A $on_a; B $on_b"
(($(sounding_ms "$on_b") >= 500)) || fail "the next start did not play on Speakers B"
[[ $on_a =~ peak=0.00000\  ]] || fail "the next start also played on Speakers A"
step "the next start plays on Speakers B"
wine_close
cp "$work/window.png" "$work/dropdown.png" "$artifacts"/
echo "PASS"
