#!/usr/bin/env bash
# With no display at all the program ends at once with exit code 1 and one line naming what is
# missing, instead of an abort.
set -euo pipefail
program=$1
err=$(mktemp)
trap 'rm -f "$err"' EXIT
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE -u QT_QPA_PLATFORM \
    timeout 10 "$program" 2>"$err" || status=$?
cat "$err"
[[ $status == 1 ]] || { echo "FAIL: exit code $status, not 1" >&2; exit 1; }
[[ $(wc -l <"$err") == 1 ]] || { echo "FAIL: not one line on stderr" >&2; exit 1; }
grep -q DISPLAY "$err" || { echo "FAIL: the message does not name DISPLAY" >&2; exit 1; }
echo PASS
