#!/usr/bin/env bash
# The installed copy, started by an ordinary user through the command on the PATH, under a
# private X server and a PulseAudio daemon with two null sinks: the window appears with the class
# its menu entry names, nothing is written into the installation, and "Speakers B" picked in
# 组合框1's drop-down list is saved as 配置.ini in that user's configuration directory (the same
# bytes a portable copy writes beside itself), which the next start uses: a button's sound is
# heard on B alone. As root the board runs as the user nobody; as anyone else the installation is
# made read-only for the run.
set -euo pipefail
build=$1 SOUND_CHECK_PROGRAM=$2 WM_CLOSE_PROGRAM=$3 artifacts=$4
here=$(dirname "$0")
source "$here/../../scripts/headless.sh"
source "$here/../../scripts/board.sh"

work=$(mktemp -d -t soundboard-installed.XXXXXX)
chmod 755 "$work"
destdir=$work/root
root=$destdir/usr
cleanup() {
    board_stop_all
    chmod -R u+w "$destdir" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    [[ -n ${DISPLAY:-} ]] && import -window root "$work/installed-screen.png" 2>/dev/null
    mkdir -p "$artifacts"
    cp "$work"/*.png "$artifacts"/ 2>/dev/null || true
    cp "$work/board.log" "$artifacts/installed-board.log" 2>/dev/null || true
    exit 1
}

DESTDIR=$destdir cmake --install "$build" --prefix /usr >"$work/install.log"

# The user's own folders: home, configuration, runtime.
user=$work/user
mkdir -p "$user/home" "$user/config" "$user/run"
chmod 700 "$user/run"
if [[ $(id -u) -eq 0 ]]; then
    chown -R nobody:nogroup "$user"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
else
    chmod -R a-w "$root"
    as_user=()
fi
# What the installation holds, to compare after the runs: names, kinds, modes, sizes, times.
snapshot() { (cd "$destdir" && find . -printf '%P %y %m %s %T@\n' | sort); }
before=$(snapshot)
settings=$user/config/soundboard/配置.ini

headless_start_x
headless_start_pulse "$work/pulse" "a=Speakers A" "b=Speakers B"
# A second socket of the sound server in a folder the user may enter (the first one's folder is
# kept private by every client that connects); it accepts anonymous clients too.
mkdir -m 755 "$work/sound"
pactl load-module module-native-protocol-unix socket="$work/sound/native" auth-anonymous=1 >/dev/null
sleep 2 # the keep-alive streams bring both sinks down to low latency

start_installed() {
    (cd "$user/home" && exec "${as_user[@]}" env -i PATH="$root/bin:/usr/bin:/bin" \
        DISPLAY="$DISPLAY" HOME="$user/home" XDG_CONFIG_HOME="$user/config" \
        XDG_RUNTIME_DIR="$user/run" PULSE_SERVER="unix:$work/sound/native" \
        LANG=C.UTF-8 soundboard) >>"$work/board.log" 2>&1 &
    BOARD_PID=$!
    BOARD_WINDOW=$(headless_wait_window "$(board_where title)" 20) || fail "no board window"
    eval "$(xdotool getwindowgeometry --shell "$BOARD_WINDOW")"
    BOARD_X=$X BOARD_Y=$Y
    xdotool mousemove 0 0
    sleep 0.5
}

# The sinks as the installed library numbers them.
mapfile -t devices < <("$SOUND_CHECK_PROGRAM" devices "$root/lib/soundboard/bass.dll")
b_device=""
for line in "${devices[@]}"; do
    [[ ${line#* } == "Speakers B" ]] && b_device=${line%% *}
done
[[ -n $b_device ]] || fail "Speakers B is not in the device list: ${devices[*]}"

start_installed
owner=$(stat -c %U "/proc/$BOARD_PID")
echo "the board runs as $owner"
[[ $(id -u) -ne 0 || $owner == nobody ]] || fail "the board runs as $owner, not nobody"
[[ ! -e $user/config/soundboard ]] || fail "start-up created the settings folder"
# The menu entry names the window's class, so a dock or task bar matches the two.
class=$(xprop -id "$BOARD_WINDOW" WM_CLASS | sed -n 's/.*", "\(.*\)"$/\1/p')
entry=$root/share/applications/org.example.soundboard.desktop
entry_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
[[ -n $class && $class == "$entry_class" ]] ||
    fail "the window's class '$class' is not the entry's '$entry_class'"

# The pick: open the drop-down with its arrow, click B's item.
board_open_device_list || fail "the drop-down list did not open"
board_pick_listed_device "$b_device" "${#devices[@]}"
sleep 0.7

expected=$(printf '[设置]\r\n通道=%s\r\n' "$b_device" | iconv -f UTF-8 -t GBK | od -An -tx1 | tr -s ' \n' ' ')
written=$(od -An -tx1 "$settings" 2>/dev/null | tr -s ' \n' ' ')
echo "settings file: $written"
[[ $written == "$expected" ]] || fail "the user's 配置.ini holds '$written', not '$expected'"
[[ $(stat -c '%U %a' "$user/config/soundboard") == "$(stat -c %U "$user/home") 700" ]] ||
    fail "the settings folder is $(stat -c '%U %a' "$user/config/soundboard")"
board_close

# The next start opens B: 按钮7's sound is heard on B and not on A.
start_installed
board_record a "$work/a.raw"
board_record b "$work/b.raw"
sleep 0.5
board_click_button 7
sleep 1.5
board_stop_recorders
heard_a=$("$SOUND_CHECK_PROGRAM" heard "$work/a.raw")
heard_b=$("$SOUND_CHECK_PROGRAM" heard "$work/b.raw")
echo "second start: A $heard_a; B $heard_b"
[[ $heard_a =~ peak=0.00000\  ]] || fail "the second start sent sound to A"
sounding=${heard_b#*sounding_ms=}
sounding=${sounding%% *}
((sounding >= 1000)) || fail "B sounded for only $sounding ms"
import -window "$BOARD_WINDOW" "$work/installed-window.png"
board_close

[[ $(od -An -tx1 "$settings" | tr -s ' \n' ' ') == "$expected" ]] || fail "the second run changed 配置.ini"
after=$(snapshot)
if [[ $after != "$before" ]]; then
    diff <(echo "$before") <(echo "$after") >&2 || true
    fail "the runs changed the installation"
fi
if [[ -s $work/board.log ]]; then
    echo "the board said:"
    cat "$work/board.log"
fi
mkdir -p "$artifacts"
cp "$work/installed-window.png" "$artifacts"/
echo "PASS"
