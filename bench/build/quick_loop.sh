#!/usr/bin/env bash
# The edit-build-test loop: how long `make check` takes (the formatting, the build of the unit and
# threaded tests, and the tests themselves) with nothing changed, after a one-line change of the
# audio library's most included header (HEADER, default audiolib/bass.h) and after one of a
# source file (SOURCE, default audiolib/mixer.cpp), each with 8 build jobs on every core and with
# 2 jobs on 2 cores (taskset). A change is made by touching the file: the build tool goes by the
# time, so the cost is that of an edit, and no file is left changed. Measures this tree's
# build/release; `make check` is run once first so that the loop starts from a whole build.
set -euo pipefail
tree=$(cd "$(dirname "$0")/../.." && pwd)
header=${HEADER:-audiolib/bass.h}
source=${SOURCE:-audiolib/mixer.cpp}
rounds=${ROUNDS:-3}
cd "$tree"
make check >/dev/null

# Seconds `make check` takes with JOBS build jobs, under the CPU list CPUS (empty: all).
timed_check() {
    local jobs=$1 cpus=$2 start end
    local pin=()
    [[ -n $cpus ]] && pin=(taskset -c "$cpus")
    start=$(date +%s%N)
    CMAKE_BUILD_PARALLEL_LEVEL=$jobs "${pin[@]}" make check >/dev/null 2>&1 ||
        { echo "make check failed" >&2; return 1; }
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.1f", ns / 1e9 }'
}

echo "machine: $(nproc) cores; ${rounds} rounds each, the load (1 min) before each round in brackets"
for setting in "8 " "2 0,1"; do
    read -r jobs cpus <<<"$setting"
    for file in "" "$header" "$source"; do
        figures=()
        for _ in $(seq "$rounds"); do
            [[ -n $file ]] && touch "$file"
            load=$(cut -d' ' -f1 /proc/loadavg)
            figures+=("$(timed_check "$jobs" "$cpus") s [$load]")
        done
        echo "$jobs jobs${cpus:+ on cores $cpus}, ${file:-nothing} changed: ${figures[*]}"
    done
done
