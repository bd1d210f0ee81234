#!/usr/bin/env bash
# The page offered to the network, on 127.0.0.2 standing in for the machine's network address
# (nothing leaves this machine): the page on the loopback shows the phone's address in a QR
# code, read back here with zbarimg; from the network side a request without the token or with
# a wrong one is refused 401 and presses nothing, and the address of the code opens the page and
# presses with the cookie it sets. Without --lan nothing listens there.
set -euo pipefail
program=$1
source "$(dirname "$0")/../../scripts/headless.sh"

for tool in curl zbarimg chromium; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (packages.txt)"; exit 77; }
done
board=""
on_exit() { [[ -z $board ]] || { kill "$board" 2>/dev/null; wait "$board" 2>/dev/null; } || true; }
headless_begin remote-network "$program"
work=$HEADLESS_WORK
fail() { echo "FAIL: $*" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy SOUNDBOARD_AUDIO_BACKEND=sdl

start_board() {
    (cd "$work/app" && exec ./soundboard "$@") >"$work/board.log" 2>&1 &
    board=$!
    for _ in $(seq 100); do
        page=$("$work/app/soundboard" --where remote 2>/dev/null) && return 0
        sleep 0.1
    done
    fail "the board serves no page"
}
stop_board() { kill "$board"; wait "$board" 2>/dev/null || true; board=""; }
status() { curl -s -o /dev/null -w '%{http_code}' "$@"; }
playing() { curl -s "${page}api/state" | sed -n 's/.*"playing":\([0-9]*\).*/\1/p'; }

start_board
port=${page##*:}
port=${port%/}
[[ $(status "http://127.0.0.2:$port/api/state") == 000 ]] || fail "the network is served without --lan"
[[ $(status "${page}api/pairing") == 404 ]] || fail "a pairing is offered without --lan"
echo "ok: without --lan only the loopback is served"
stop_board

start_board --lan=127.0.0.2
said=no
for _ in $(seq 50); do
    grep -q "127.0.0.2:$port/?token=" "$work/board.log" && { said=yes; break; }
    sleep 0.1
done
[[ $said == yes ]] || fail "the board did not say the phone's address"
curl -s "${page}api/pairing.svg" >"$work/code.svg"
# Drawn by a browser, as the page shows it, then read as a phone's camera would.
chromium --headless=new --no-sandbox --disable-gpu --user-data-dir="$work/chromium" \
    --screenshot="$work/code.png" --window-size=400,400 "file://$work/code.svg" >/dev/null 2>&1
address=$(zbarimg --quiet --raw "$work/code.png" 2>/dev/null | head -n 1) || fail "no QR code on the page"
echo "QR code: $address"
[[ $address =~ ^http://127\.0\.0\.2:$port/\?token=[0-9a-f]{32}$ ]] || fail "the code holds '$address'"
token=${address##*=}
net="http://127.0.0.2:$port"

for refused in "$net/api/play/7" "$net/api/play/7?token=${token%?}0" "$net/api/play/7?token=" \
    "$net/api/play/7?token=${token}0"; do
    code=$(status -X POST "$refused")
    [[ $code == 401 ]] || fail "$refused answered $code, not 401"
done
[[ $(status -X POST -H "Authorization: Bearer nottheone" "$net/api/stop") == 401 ]] ||
    fail "a wrong bearer token was let in"
[[ $(status "$net/api/pairing?token=$token") == 404 ]] || fail "the pairing is shown to the network"
[[ $(playing) == 0 ]] || fail "a refused request pressed a button"
echo "ok: without the token, or with a wrong one, only 401 and nothing played"

jar=$work/cookies
[[ $(status -c "$jar" "$address") == 200 ]] || fail "the code's address does not open the page"
[[ $(status -b "$jar" -X POST "$net/api/play/7") == 200 ]] || fail "the page's cookie does not press"
[[ $(playing) == 7 ]] || fail "the press from the network did not play"
[[ $(status -X POST -H "Authorization: Bearer $token" "$net/api/stop") == 200 ]] ||
    fail "the bearer token does not stop"
echo "ok: the code's address opens the page, which then presses with its cookie"
