#!/usr/bin/env bash
# With no display at all, or with DISPLAY naming one that nobody serves, the program ends at once
# with exit code 1 and one line naming what is missing, instead of an abort.
set -euo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
fail() { echo "FAIL: $*" >&2; exit 1; }

# Each row: what the line must name, then the environment's display variables.
while read -r named settings; do
    status=0
    # shellcheck disable=SC2086 # the settings are words
    env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE -u QT_QPA_PLATFORM \
        XDG_RUNTIME_DIR="$work/run" $settings timeout 10 "$program" 2>"$work/err" || status=$?
    cat "$work/err"
    [[ $status == 1 ]] || fail "$settings: exit code $status, not 1"
    [[ $(wc -l <"$work/err") == 1 ]] || fail "$settings: not one line on stderr"
    grep -q -- "$named" "$work/err" || fail "$settings: the message does not name $named"
done <<'ROWS'
DISPLAY LC_ALL=C
:987 DISPLAY=:987
wayland-9 DISPLAY=:987 WAYLAND_DISPLAY=wayland-9
ROWS
echo PASS
