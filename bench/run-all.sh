#!/usr/bin/env bash
# Runs every benchmark against a build directory and prints the figures. A benchmark this
# machine cannot run is skipped with one line saying why; the run fails only when a benchmark
# that ran failed.
set -uo pipefail
build=$(realpath "${1:-build/release}")
here=$(cd "$(dirname "$0")" && pwd)
tree=$(cd "$here/.." && pwd)
status=0

# Whether any package of the list LIST is not installed.
missing_packages() {
    local wanted
    mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$1")
    [[ $(dpkg-query -W -f='${db:Status-Abbrev}\n' "${wanted[@]}" 2>/dev/null | grep -c '^ii') -lt \
        ${#wanted[@]} ]]
}
# Why SCRIPT (its path under bench/) cannot run here; nothing when it can.
cannot_run() {
    case $1 in
    soak/*) echo "runs for an hour; start it by hand (SOAK_MINUTES sets the length)" ;;
    desktop/kde_shortcut.sh)
        if [[ $build != "$tree/build/release" ]]; then
            echo "measures build/release only"
        elif missing_packages "$here/desktop/packages-kde.txt"; then
            echo "needs the desktop packages of bench/desktop/packages-kde.txt; run it by hand" \
                "once to install them"
        fi
        ;;
    desktop/gnome_shortcut.sh)
        local cache=${SOUNDBOARD_GNOME48_CACHE:-/var/cache/soundboard-gnome48}
        if [[ $(id -u) -ne 0 ]]; then
            echo "runs as root only (it runs GNOME in a chroot)"
        elif [[ ! -x $cache/root/usr/bin/apt-get ]] ||
            ! cmp -s "$here/desktop/packages-gnome48.txt" "$cache/installed.txt"; then
            echo "needs GNOME 48's Debian 13 chroot in $cache with the packages of" \
                "bench/desktop/packages-gnome48.txt (about 600); run it by hand once to make it"
        fi
        ;;
    esac
}
# The arguments SCRIPT takes: the build directory, but for those that take another.
arguments_of() {
    case $1 in
    desktop/kde_shortcut.sh) ;; # its argument is the number of presses
    windows/breaks.sh) ;;       # it finds the Windows build itself
    *) echo "$build" ;;
    esac
}

for script in "$here"/*/*.sh; do
    name=${script#"$here"/}
    [[ $name == common/* ]] && continue # sourced by the others
    why=$(cannot_run "$name")
    if [[ -n $why ]]; then
        echo "== $name: skipped: $why"
        continue
    fi
    echo "== $name"
    mapfile -t args < <(arguments_of "$name")
    bash "$script" "${args[@]}" || status=1
done
# The programs that run on their own; bench/audiolib/run.sh runs that folder's with their clips
# and sound server.
while IFS= read -r -d '' program; do
    echo "== ${program#"$build"/}"
    "$program" || status=1
done < <(find "$build/bench" -maxdepth 2 -type f -executable -name 'bench_*' \
    -not -path "$build/bench/audiolib/*" -print0 | sort -z)
exit $status
