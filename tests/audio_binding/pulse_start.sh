#!/usr/bin/env bash
# Starts a private PulseAudio daemon in DIR with three null sinks, "Speakers A" (a, the default),
# "Speakers B" (b) and "Speakers C" (c), and a fourth, "Peer player" (p), where the tests play
# the server's own player beside the library's sound; each with a low-latency stream kept on it,
# as scripts/headless.sh starts one. Clients reach it with PULSE_SERVER=unix:DIR/run/pulse/native.
# It outlives this script: pulse_stop.sh stops it and its streams by the PIDs written here. Run
# again on the same DIR, it stops the daemon and starts a new one.
set -euo pipefail
dir=$1
here=$(dirname "$0")
[[ -f $dir/run/pulse/pid ]] && "$here/pulse_stop.sh" "$dir"
rm -rf "$dir"
# shellcheck source=../../scripts/headless.sh
source "$here/../../scripts/headless.sh"
headless_start_pulse "$dir" "a=Speakers A" "b=Speakers B" "c=Speakers C" "p=Peer player"
printf '%s\n' "${HEADLESS_PIDS[@]}" >>"$dir/pacat.pids"
for _ in $(seq 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
done
sleep 2 # the keep-alive streams bring the sinks down to low latency
