#!/usr/bin/env bash
# Stops what pipewire_start.sh started in DIR, and the players a test left there, by PID.
dir=$1
if [[ -f $dir/pacat.pids ]]; then
    while read -r pid; do kill "$pid" 2>/dev/null; done <"$dir/pacat.pids"
    rm -f "$dir/pacat.pids"
fi
source "$(cd "$(dirname "$0")" && pwd)/../../scripts/headless.sh"
headless_stop_pipewire "$dir"
exit 0
