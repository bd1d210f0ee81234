#!/usr/bin/env bash
# Starts a private PipeWire server in DIR (its own session bus, WirePlumber and pipewire-pulse)
# with three null sinks, "Speakers A" (a, the default), "Speakers B" (b) and "Speakers C" (c),
# and a fourth, "Peer player" (p), where the tests play the server's own player beside the
# library's sound.
# Native clients reach it with XDG_RUNTIME_DIR=DIR/run, PulseAudio's with
# PULSE_SERVER=unix:DIR/run/pulse/native. Run again on the same DIR, it stops the server and
# starts a new one.
set -euo pipefail
dir=$1
here=$(cd "$(dirname "$0")" && pwd)
"$here/pipewire_stop.sh" "$dir"
rm -rf "$dir"
mkdir -p "$dir"
source "$here/../../scripts/headless.sh"
headless_start_pipewire "$dir" "a=Speakers A" "b=Speakers B" "c=Speakers C" "p=Peer player"
