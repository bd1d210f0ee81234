#!/usr/bin/env bash
# The Windows program under Wine, as a user meets it: soundboard.exe copied alone into an empty
# folder with a Chinese name (nothing else on Wine's search path) and started under a private X server,
# a window manager and a tray host, and a PulseAudio
# daemon with two null sinks. Its window appears with its title and its client size and shows
# page 1 (compared with the window's pages rendered under Wine with the same faces), bass.dll is
# written beside it and marked hidden and no other DLL is there, a click on 按钮7 sounds on the default sink and 停止播放
# silences it, F6 with the window focused hides it and a click on the tray icon shows it, the
# close box ends it with 0; a pick of "Speakers B" in 组合框1 writes 配置.ini beside the exe (GBK,
# CR LF) and the next start plays on B.
# Every wait is for the event itself, with a deadline far beyond what a loaded machine needs.
#   board_under_wine.sh <portable folder> <wine-run> <Linux build> <render_window_pages.exe>
#                       <bass_devices.exe> <artifacts>
set -euo pipefail
portable=$1 wine_run_made=$2 linux=$3 render_pages=$4 bass_devices=$5 artifacts=$6
here=$(cd "$(dirname "$0")" && pwd)
SOUND_CHECK_PROGRAM=$linux/tests/e2e_audio/sound_check
WM_CLOSE_PROGRAM=$linux/tests/app/wm_close
source "$here/../../scripts/headless.sh"
source "$here/../e2e_audio/board.sh"

for helper in "$SOUND_CHECK_PROGRAM" "$WM_CLOSE_PROGRAM"; do
  if [[ ! -x $helper ]]; then
    echo "skipped: the Linux build's helper $helper is not built (make build)"
    exit 77
  fi
done

prefix_script=$here/../../scripts/windows/wine-prefix.sh
on_exit() {
  board_stop_all
  "$prefix_script" stop "$work/prefix" >/dev/null 2>&1 || true
}
headless_begin wine-board
work=$HEADLESS_WORK
fail() {
  echo "FAIL: $*" >&2
  ls -la "$app" >"$work/app-folder.log" 2>&1 || true
  import -window root "$work/screen-at-failure.png" 2>/dev/null || true
  cp "$work"/*.raw "$work"/*.png "$work"/*.log "$artifacts"/ 2>/dev/null || true
  exit 1
}
step() { echo "ok: $*"; }
# until_true <seconds> <command...>: runs the command every 0.1 s until it succeeds; fails after
# the deadline.
until_true() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

mkdir -p "$artifacts"
# In a folder named as Chinese users name theirs: every path of the program is wide there.
app=$work/音效板
mkdir "$app"
cp "$portable/soundboard.exe" "$app/"
settings=$app/配置.ini
headless_start_x
headless_start_tray
# A window manager, as on a desktop: Wine hands its windows the keyboard focus through it.
headless_start_wm "$work/twmrc"
headless_start_pulse "$work/pulse" "a=Speakers A" "b=Speakers B"
# A prefix of this run's own whose desktop process is on this X server, so that the windows and
# the tray icon of its programs are shown there.
"$prefix_script" start "$work/prefix" "$DISPLAY" >/dev/null
export SOUNDBOARD_WINE_DISPLAY=$DISPLAY
# The board with nothing on the search path but its own folder (a portable folder that lacks a
# DLL fails here as on Windows); the helpers with the build's Qt and runtime DLLs.
sed -e "s|^export WINEPREFIX=\"[^\"]*\"|export WINEPREFIX=\"$work/prefix\"|" "$wine_run_made" >"$work/wine-tools"
sed -e 's|^export WINEPATH=.*|export WINEPATH=""|' "$work/wine-tools" >"$work/wine-app"
chmod +x "$work/wine-tools" "$work/wine-app"
title=$(board_where title)

# The keep-alive streams bring both sinks down to low latency once they play.
sinks_running() { [[ $(pactl list sinks short 2>/dev/null | grep -c RUNNING) == 2 ]]; }
until_true 30 sinks_running || fail "the null sinks' keep-alive streams did not start"

# The window's first sight on page 1 and on page 2, drawn by Qt under this Wine with its faces.
mkdir "$work/render"
status=0
(cd "$work/render" && timeout 180 "$work/wine-tools" "$render_pages" page1.png page2.png) \
  >>"$work/render.log" 2>&1 || status=$?
# The pictures are what counts; how the helper's process ended is only told.
for page in page1 page2; do
  identify "$work/render/$page.png" >/dev/null 2>&1 ||
    fail "the pages could not be rendered under Wine (the helper ended with $status)"
done
((status == 0)) || echo "note: the page renderer ended with $status after writing the pages"

# The window is drawn: two shots of its tab control in a row alike, and not of one colour. The
# last shot is window.png.
crop() {
  local x y w h
  read -r x y w h < <(board_where "$2")
  convert "$1" -crop "${w}x$h+$x+$y" +repage "$3"
}
drawn() {
  import -window "$BOARD_WINDOW" "$work/window.png"
  crop "$work/window.png" 选择夹1 "$work/tabs-now.png"
  local same
  same=$({ compare -metric AE "$work/tabs-now.png" "$work/tabs-before.png" null: 2>&1 || true; })
  mv "$work/tabs-now.png" "$work/tabs-before.png"
  [[ $same == 0 ]] && [[ $(convert "$work/tabs-before.png" -format '%[fx:standard_deviation]' info:) != 0 ]]
}
wine_start() {
  xdotool mousemove 0 0
  rm -f "$work/tabs-before.png"
  (cd "$app" && exec "$work/wine-app" ./soundboard.exe) >>"$work/board.log" 2>&1 &
  BOARD_PID=$!
  # A cold Wine start is slow: the prefix's services, Qt's font database.
  BOARD_WINDOW=$(headless_wait_window "$title" 120) || fail "no window titled $title"
  # The client area's place on the screen (xdotool's geometry is the frame's, under a window
  # manager).
  local info
  info=$(xwininfo -id "$BOARD_WINDOW")
  BOARD_X=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
  BOARD_Y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
  WIDTH=$(awk '/Width:/ {print $2}' <<<"$info")
  HEIGHT=$(awk '/Height:/ {print $2}' <<<"$info")
  until_true 60 drawn || fail "the window was not drawn"
}
# The close box, as a window manager reports it; the program ends with 0.
wine_close() {
  "$WM_CLOSE_PROGRAM" "$BOARD_WINDOW" || fail "the window could not be asked to close"
  until_true 60 eval '! kill -0 "$BOARD_PID" 2>/dev/null' || fail "the board did not end on close"
  local status=0
  wait "$BOARD_PID" || status=$?
  BOARD_PID=""
  ((status == 0)) || fail "the board ended with $status on close"
}
map_state() { xwininfo -id "$BOARD_WINDOW" | awk '/Map State:/ {print $3}'; }
is_state() { [[ $(map_state) == "$1" ]]; }
# figures of `sound_check heard` → the milliseconds that sounded
sounding_ms() {
  local s
  s=$("$SOUND_CHECK_PROGRAM" heard "$1")
  s=${s#*sounding_ms=}
  echo "${s%% *}"
}
sounded() { (($(sounding_ms "$1") >= $2)); }
# A recording is silent: nothing above -60 dB (Wine's output may leave a last bit of dither).
quiet() {
  local s
  s=$("$SOUND_CHECK_PROGRAM" heard "$1")
  s=${s#peak=}
  awk -v p="${s%% *}" 'BEGIN { exit !(p < 0.001) }'
}
# The last half second of a recording that goes on is silent.
tail_silent() {
  tail -c $((44100 / 2 * 4)) "$1" >"$work/tail.raw"
  (($(stat -c %s "$work/tail.raw") == 44100 / 2 * 4)) && quiet "$work/tail.raw"
}
recorded_ms() { (($(stat -c %s "$1" 2>/dev/null || echo 0) >= $2 * 441 * 4 / 10)); }
# Distance of two pictures cut to the same rectangle, 0 to 1.
distance() {
  crop "$1" "$3" "$work/cut-a.png"
  crop "$2" "$3" "$work/cut-b.png"
  { compare -metric RMSE "$work/cut-a.png" "$work/cut-b.png" null: 2>&1 || true; } |
    sed -E 's/.*\(([0-9.e-]+)\).*/\1/'
}

wine_start
step "the window appears with its title $title"

# The client area as the window's tables give it (the window manager draws the frame around it).
read -r want_w want_h _ < <(board_where window)
((WIDTH == want_w && HEIGHT == want_h)) ||
  fail "the window is ${WIDTH}x$HEIGHT, not its client area ${want_w}x$want_h"
# Page 1 is shown: the tab control is much nearer to page 1 rendered than to page 2.
cp "$work/window.png" "$work/first-sight.png"
to_page1=$(distance "$work/window.png" "$work/render/page1.png" 选择夹1)
to_page2=$(distance "$work/window.png" "$work/render/page2.png" 选择夹1)
echo "tab control: distance to page 1 $to_page1, to page 2 $to_page2"
awk -v a="$to_page1" -v b="$to_page2" 'BEGIN { exit !(a * 3 < b) }' || fail "the window does not show page 1"
step "window ${WIDTH}x$HEIGHT, page 1 shown"

# bass.dll written beside the exe, hidden as the program marks it.
[[ -s $app/bass.dll ]] || fail "bass.dll was not written beside soundboard.exe"
attributes=$(cd "$app" && "$work/wine-tools" cmd /c attrib bass.dll 2>/dev/null | tr -d '\r')
echo "attrib: $attributes"
[[ ${attributes%%[A-Z]:\\*} == *H* ]] || fail "bass.dll is not marked hidden ($attributes)"
others=$(cd "$app" && ls | grep -v -x -e soundboard.exe -e bass.dll -e 配置.ini || true)
[[ -z $others ]] || fail "beside the exe besides bass.dll: $others"
step "bass.dll written beside the exe and hidden, nothing else"

# A click on 按钮7 sounds on the default sink; 停止播放, clicked as soon as the sound is heard,
# silences it long before the clip's six seconds (5.8 s of them above -40 dB) are over.
board_record a "$work/click.raw"
until_true 30 recorded_ms "$work/click.raw" 100 || fail "the sink's monitor records nothing"
board_click_button 7
until_true 60 sounded "$work/click.raw" 50 || fail "按钮7 did not sound on the default sink"
board_click_stop
stopped_at=$(date +%s.%N)
until_true 30 tail_silent "$work/click.raw" || fail "sound went on after 停止播放"
took=$(awk -v a="$stopped_at" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
played=$(sounding_ms "$work/click.raw")
((played <= 4500)) || fail "停止播放 did not stop the clip: it sounded for $played ms"
board_stop_recorders
echo "sounded $played ms; the last half second silent $took s after the click on 停止播放"
board_record a "$work/after-stop.raw"
until_true 30 recorded_ms "$work/after-stop.raw" 1000 || fail "the sink's monitor records nothing"
board_stop_recorders
echo "click: $("$SOUND_CHECK_PROGRAM" heard "$work/click.raw"); after 停止播放: $("$SOUND_CHECK_PROGRAM" heard "$work/after-stop.raw")"
quiet "$work/after-stop.raw" || fail "sound came back after 停止播放"
step "按钮7 sounds on Speakers A and 停止播放 silences it"

# F6 with the board's window focused hides it (under Wine the key is seen only while a Wine
# window has the focus); the tray icon shows it again. The icon is a window of Wine's desktop
# process, docked in the tray host.
tray_icon() {
  local id w h mapped
  for id in $(xdotool search --classname explorer.exe 2>/dev/null); do
    read -r w h mapped < <(xwininfo -id "$id" |
      awk '/Width:/ {w=$2} /Height:/ {h=$2} /Map State:/ {m=$3} END {print w, h, m}')
    if ((w >= 8 && w <= 48 && h >= 8 && h <= 48)) && [[ $mapped == IsViewable ]]; then
      echo "$id"
      return 0
    fi
  done
  return 1
}
until_true 60 tray_icon >/dev/null || fail "no tray icon in the tray"
icon=$(tray_icon)
# The window manager gives the focus to the window under the pointer: the header picture, which
# takes no clicks.
read -r px py < <(board_centre 图片框1)
xdotool mousemove $((BOARD_X + px)) $((BOARD_Y + py))
focused() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$BOARD_WINDOW" ]]; }
until_true 30 focused || fail "the window did not get the focus"
# Held as a user holds it, long enough for a poll of a machine under load.
xdotool keydown F6
sleep 0.3
xdotool keyup F6
until_true 30 is_state IsUnMapped || fail "F6: the window is $(map_state), not hidden"
step "F6 hides the window"
xdotool mousemove --window "$icon" 4 4 click 1
until_true 30 is_state IsViewable || fail "a click on the tray icon: the window is $(map_state), not shown"
step "the tray icon shows it again"
wine_close
step "the close box ends the board with 0"

# The device pick, remembered beside the exe.
devices=$(cd "$app" && "$work/wine-tools" "$bass_devices" bass.dll | tr -d '\r')
printf 'devices: %s\n' "${devices//$'\n'/; }"
b_device=$(awk '$0 ~ / Speakers B$/ {print $1}' <<<"$devices")
[[ -n $b_device ]] || fail "Speakers B is not among bass.dll's devices"
rm -f "$settings"
wine_start
board_open_device_list || fail "the drop-down list did not open"
import -window root "$work/dropdown.png"
# The pick with the keyboard in the open list, the pointer left on the board: under a window
# manager whose focus follows the pointer, a pointer moved onto the list (a window of its own)
# takes the focus from the board, which closes the list.
for ((i = 1; i < b_device; i++)); do xdotool key Down; done
xdotool key Return
expected=$(printf '[设置]\r\n通道=%s\r\n' "$b_device" | iconv -f UTF-8 -t GBK | od -An -tx1 | tr -s ' \n' ' ')
written() { [[ $(od -An -tx1 "$settings" 2>/dev/null | tr -s ' \n' ' ') == "$expected" ]]; }
until_true 30 written ||
  fail "配置.ini holds '$(od -An -tx1 "$settings" 2>/dev/null | tr -s ' \n' ' ')', not '$expected'"
step "the pick of Speakers B wrote 配置.ini beside the exe in GBK with CR LF"
wine_close
wine_start
board_record a "$work/restart-a.raw"
board_record b "$work/restart-b.raw"
until_true 30 recorded_ms "$work/restart-b.raw" 100 || fail "the sink's monitor records nothing"
board_click_button 7
until_true 60 sounded "$work/restart-b.raw" 500 || fail "the next start did not play on Speakers B"
board_stop_recorders
echo "after the restart: A $("$SOUND_CHECK_PROGRAM" heard "$work/restart-a.raw"); B $("$SOUND_CHECK_PROGRAM" heard "$work/restart-b.raw")"
quiet "$work/restart-a.raw" || fail "the next start also played on Speakers A"
step "the next start plays on Speakers B"
wine_close
cp "$work/first-sight.png" "$work/dropdown.png" "$work/render/page1.png" "$artifacts"/
echo "PASS"
