#!/usr/bin/env bash
# Runs every benchmark against a build directory and prints the figures.
set -uo pipefail
build=$(realpath "${1:-build/release}")
here=$(cd "$(dirname "$0")" && pwd)
status=0
for script in "$here"/*/*.sh; do
    # The soak runs for an hour and is started by hand.
    [[ $script == */soak/* ]] && continue
    echo "== ${script#"$here"/}"
    bash "$script" "$build" || status=1
done
while IFS= read -r -d '' program; do
    echo "== ${program#"$build"/}"
    "$program" || status=1
done < <(find "$build/bench" -maxdepth 2 -type f -executable -name 'bench_*' -print0 | sort -z)
exit $status
