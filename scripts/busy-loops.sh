#!/usr/bin/env bash
# Keeps N processes spinning (`yes` into /dev/null) at the niceness LOAD_NICE (default 0: as busy
# as a user's other programs) until it is ended (SIGTERM, SIGINT or SIGHUP), then ends them by
# PID and waits for them. The load of the benchmarks and of the tests that play under load.
n=${1:?usage: busy-loops.sh N}
pids=()
stop() {
    [[ ${#pids[@]} -eq 0 ]] || kill "${pids[@]}" 2>/dev/null
    wait
    exit 0
}
trap stop TERM INT HUP
for ((i = 0; i < n; i++)); do
    nice -n "${LOAD_NICE:-0}" yes >/dev/null &
    pids+=($!)
done
# Returns when a signal comes (the trap then ends the loops) or when every loop has ended.
wait
