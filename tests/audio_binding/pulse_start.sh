#!/usr/bin/env bash
# Starts a private PulseAudio daemon in DIR with three null sinks, "Speakers A" (a, the default),
# "Speakers B" (b) and "Speakers C" (c), and keeps a low-latency stream on each: an idle null sink
# would otherwise stall the first stream opened on it. Clients reach it with
# PULSE_SERVER=unix:DIR/run/native. Run again on the same DIR, it stops the daemon and starts
# a new one.
set -euo pipefail
dir=$1
[[ -f $dir/run/pulse/pid ]] && "$(dirname "$0")/pulse_stop.sh" "$dir"
rm -rf "$dir"
mkdir -p "$dir/run" "$dir/home"
chmod 700 "$dir/run"
export XDG_RUNTIME_DIR=$dir/run HOME=$dir/home PULSE_SERVER=unix:$dir/run/native
cat > "$dir/pa.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/run/native
load-module module-null-sink sink_name=a sink_properties='device.description="Speakers A"'
load-module module-null-sink sink_name=b sink_properties='device.description="Speakers B"'
load-module module-null-sink sink_name=c sink_properties='device.description="Speakers C"'
set-default-sink a
PA
pulseaudio -D -n -F "$dir/pa.pa" --exit-idle-time=-1 --disallow-exit \
    --log-target=file:"$dir/pa.log" </dev/null >/dev/null 2>&1
for _ in $(seq 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
done
for sink in a b c; do
    pacat -d "$sink" --latency-msec=10 --raw /dev/zero </dev/null >/dev/null 2>&1 &
    echo $! >> "$dir/pacat.pids"
done
sleep 2
