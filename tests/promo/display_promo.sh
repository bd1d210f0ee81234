#!/usr/bin/env bash
# The promotional pages of the real program under a private X server: page 4's three banners
# change every 2.5 s and the contact label below the buttons alternates its two lines; on page 5
# the mouse over a picture enlarges it; "进入官网" and the page-5 button open the maker's page and
# then the portal page, and a press on the chat badge opens the chat link once, on the press.
# A stand-in xdg-open, first on PATH, records what it is given.
set -euo pipefail
program=$1 wm_close=$2 SOUND_CHECK_PROGRAM=$3 banner_ticks=$4 source_dir=$5 artifacts=$6
source "$source_dir/scripts/headless.sh"
source "$source_dir/scripts/board.sh"
WM_CLOSE_PROGRAM=$wm_close

on_exit() { board_close; }
headless_begin promo "$program"
work=$HEADLESS_WORK
fail() { echo "FAIL: $*" >&2; exit 1; }

address() { sed -nE "s/.*$1\[\] = \"(.*)\";/\1/p" "$source_dir/assets/maker_info.h"; }
web_page=$(address kWebPage) portal_page=$(address kPortalPage) chat_link=$(address kChatLink)
[[ -n $web_page && -n $portal_page && -n $chat_link ]] || fail "addresses not found"

mkdir -p "$work/bin" "$artifacts"
opened=$work/opened.txt
: >"$opened"
# One line per call: the number of arguments, then the first one as it came.
cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s %s\n' "\$#" "\$1" >>'$opened'
EOF
chmod +x "$work/bin/xdg-open"
export PATH=$work/bin:$PATH SDL_AUDIODRIVER=dummy
headless_start_x
board_start "$work/app"

# shot NAME W H X Y: the window-relative rectangle, as a picture.
shot() {
    import -window "$BOARD_WINDOW" -crop "$2x$3+$4+$5" +repage "$work/$1.png"
}
# The share of pixels that differ between two pictures of one size.
changed() {
    { compare -metric AE -fuzz 2% "$work/$1.png" "$work/$2.png" null: 2>&1 || true; } |
        awk -v all="$3" '{ printf "%.4f", $1 / all }'
}
same() { awk -v d="$(changed "$1" "$2" "$3")" 'BEGIN { exit !(d < 0.002) }'; }
# Shows page N and waits (up to 20 s) until the rectangle W H X Y, which the page changes, differs
# from what the page before showed there.
show_page() {
    local page=$1
    shift
    shot page-before "$@"
    board_show_page "$page"
    for _ in $(seq 100); do
        shot page-after "$@"
        same page-before page-after $(($1 * $2)) || return 0
        sleep 0.2
    done
    fail "page $page did not show"
}

# --- Page 4: the banner area, from the left banner to the right one, and the contact label
# inside its frame's 1-pixel outline.
read -r banner_x banner_y _ banner_h < <(board_where 图片框4)
read -r right_x _ right_w _ < <(board_where 图片框6)
banner_area_w=$((right_x + right_w - banner_x))
read -r frame_x frame_y frame_w frame_h < <(board_where 外形框1)
label_pixels=$(((frame_w - 2) * (frame_h - 2)))
show_page 4 "$banner_area_w" "$banner_h" "$banner_x" "$banner_y"
# Four ticks, watched from one X client kept open (banner_ticks), so that the pictures come close
# together however busy the machine: their times, the banner area before the first and after each
# (b0 to b4), and the label at rest before the second to the fourth (rest-2 to rest-4), that is,
# after the bounce of the tick before.
"$banner_ticks" "$BOARD_WINDOW" 4 "${banner_area_w}x$banner_h+$banner_x+$banner_y" \
    "$((frame_w - 2))x$((frame_h - 2))+$((frame_x + 1))+$((frame_y + 1))" "$work/tick" \
    >"$work/ticks.txt" || fail "the banners stopped: $(tail -n 1 "$work/ticks.txt")"
for n in 0 1 2 3 4; do
    convert "$work/tick-$n-banners.ppm" "$work/b$n.png"
    ((n < 2)) || convert "$work/tick-$n-rest.ppm" "$work/rest-$n.png"
done
mapfile -t t < <(sed -nE 's/^tick=[0-9]+ us=([0-9]+)$/\1/p' "$work/ticks.txt")
period=$(((t[3] - t[0]) / 3000))
echo "banner period: $period ms (three ticks: $(((t[1] - t[0]) / 1000)), $(((t[2] - t[1]) / 1000)), $(((t[3] - t[2]) / 1000)) ms)"
((period > 2000 && period < 3000)) || fail "the banners change every $period ms, not every 2500"
cp "$work/b1.png" "$artifacts/promo-banners-1.png"
cp "$work/b2.png" "$artifacts/promo-banners-2.png"

# The label rests on one line after one tick, on the other after the next, and on the first again
# after the third.
same rest-2 rest-3 "$label_pixels" && fail "the contact label did not move between two ticks"
same rest-4 rest-2 "$label_pixels" ||
    fail "after two more ticks the contact label is not back where it was"
cp "$work/rest-2.png" "$artifacts/promo-label-1.png"
cp "$work/rest-3.png" "$artifacts/promo-label-2.png"
echo "ok: the contact label alternates its two lines"

# Each of the three boxes changed from one tick to the next.
for box in 图片框4 图片框5 图片框6; do
    read -r x _ w h < <(board_where "$box")
    for pair in "b1 b2" "b2 b3"; do
        set -- $pair
        convert "$work/$1.png" -crop "${w}x${h}+$((x - banner_x))+0" +repage "$work/box-a.png"
        convert "$work/$2.png" -crop "${w}x${h}+$((x - banner_x))+0" +repage "$work/box-b.png"
        same box-a box-b $((w * h)) && fail "banner box $box did not change between $1 and $2"
    done
done
echo "ok: banners change every 2.5 s, all three boxes"

# --- Page 5: each picture enlarged under the mouse. The page is shot from 3 pixels below its
# headers, clear of the page frame's top edge, to the tab control's bottom.
read -r tabs_x tabs_y tabs_w tabs_h < <(board_where 选择夹1)
read -r _ _ _ header_h < <(board_where page 1)
page_top=$((tabs_y + header_h + 3))
page() { shot "$1" "$tabs_w" $((tabs_y + tabs_h - page_top)) "$tabs_x" "$page_top"; }
show_page 5 "$tabs_w" $((tabs_y + tabs_h - page_top)) "$tabs_x" "$page_top"
xdotool mousemove "$BOARD_X" "$BOARD_Y"
sleep 0.3
# Near alike: a picture that has been enlarged is drawn from a finer decoding afterwards, which
# changes a few pixels slightly and nothing more.
near() {
    { compare -metric RMSE "$work/$1.png" "$work/$2.png" null: 2>&1 || true; } |
        sed -E 's/.*\(([0-9.e-]+)\).*/\1/' | awk '{ exit !($1 < 0.05) }'
}
page rest
# Whether picture $1 (a name) of rectangle W H ($2 $3) shows enlarged in page picture $4: at least
# half of the strip that the enlarged picture covers and the resting one does not differs from
# the page at rest. An enlarged picture that reaches past the tab control is seen only up to its
# edge. Sets share, the part of the enlarged rectangle that differs.
shows_enlarged() {
    local ex ey ew eh top
    read -r ex ey ew eh < <(board_where "$1" enlarged)
    ew=$((ex + ew > tabs_x + tabs_w ? tabs_x + tabs_w - ex : ew))
    ex=$((ex - tabs_x)) top=$((ey - page_top))
    convert "$work/rest.png" -crop "${ew}x${eh}+$ex+$top" +repage "$work/zone-a.png"
    convert "$work/$4.png" -crop "${ew}x${eh}+$ex+$top" +repage "$work/zone-b.png"
    share=$(changed zone-a zone-b $((ew * eh)))
    awk -v s="$share" -v r="$(((ew * eh - $2 * $3) * 100 / (ew * eh)))" \
        'BEGIN { exit !(s * 100 >= r * 0.5) }'
}
names=(图片框7 图片框10 图片框11 图片框9 图片框12)
for i in "${!names[@]}"; do
    read -r x y w h < <(board_where "${names[i]}")
    xdotool mousemove $((BOARD_X + x + w / 2)) $((BOARD_Y + y + h / 2))
    sleep 0.1
    xdotool mousemove_relative 1 1
    enlarged=""
    for _ in $(seq 50); do # looked at until it shows, for up to 10 s
        page "hover$i"
        shows_enlarged "${names[i]}" "$w" "$h" "hover$i" && { enlarged=yes; break; }
        sleep 0.2
    done
    [[ -n $enlarged ]] ||
        fail "${names[i]} under the mouse: only $share of its enlarged rectangle changed"
    echo "ok: ${names[i]} enlarged under the mouse ($share of its rectangle changed)"
done
cp "$work/hover4.png" "$artifacts/promo-gallery-hover.png"
# The mouse on the window's own surface (3 pixels below the tab control, clear of the controls
# below it) puts 图片框12 back to rest, and the page is as it was (looked at for up to 10 s).
xdotool mousemove $((BOARD_X + 150)) $((BOARD_Y + tabs_y + tabs_h + 3))
sleep 0.1
xdotool mousemove_relative 1 0
for _ in $(seq 50); do
    page back
    near rest back && break
    sleep 0.2
done
near rest back || fail "图片框12 stayed enlarged with the mouse on the window's surface"
echo "ok: the window's surface puts 图片框12 back to rest"

# --- Links. "进入官网" (超级按钮3): two addresses in order.
expect_opened() {
    local want=$1 what=$2
    for _ in $(seq 200); do
        [[ $(cat "$opened") == "$want" ]] && break
        sleep 0.1
    done
    sleep 0.3
    [[ $(cat "$opened") == "$want" ]] || { echo "opened:"; cat "$opened"; fail "$what"; } >&2
    echo "ok: $what"
}
read -r x y < <(board_centre 超级按钮3)
board_click_at "$x" "$y"
expect_opened "1 $web_page
1 $portal_page" "进入官网 opens the maker's page, then the portal page"

# The page-5 button (超级按钮2) does the same.
read -r x y < <(board_centre 超级按钮2)
board_click_at "$x" "$y"
expect_opened "1 $web_page
1 $portal_page
1 $web_page
1 $portal_page" "the page-5 button opens the same two"

# The chat badge (图片框8): the press opens the chat link, the release nothing more.
: >"$opened"
read -r x y < <(board_centre 图片框8)
xdotool mousemove $((BOARD_X + x)) $((BOARD_Y + y))
sleep 0.2
xdotool mousedown 1
expect_opened "1 $chat_link" "a press on the chat badge opens the chat link"
xdotool mouseup 1
expect_opened "1 $chat_link" "and its release opens nothing more"

echo "PASS"
