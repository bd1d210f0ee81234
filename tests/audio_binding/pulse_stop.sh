#!/usr/bin/env bash
# Stops what pulse_start.sh started in DIR, by PID.
dir=$1
if [[ -f $dir/pacat.pids ]]; then
    while read -r pid; do kill "$pid" 2>/dev/null; done < "$dir/pacat.pids"
    rm -f "$dir/pacat.pids"
fi
if [[ -f $dir/run/pulse/pid ]]; then
    pid=$(cat "$dir/run/pulse/pid")
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$dir/run/pulse/pid"
fi
exit 0
