#!/usr/bin/env bash
# Runs `make test` as a fresh CI machine would: as root in a minimal Debian 12 (debootstrap's
# minbase, with no systemd running and nothing installed but git, make and certificates), on a
# clone of this tree's current commit. Run as root:
#   scripts/fresh-debian-test.sh DIR [MAKE-TARGET]
# DIR/root is made once (a few minutes) and kept for later runs; each run clones the commit afresh
# into DIR/root/src (its build trees are gone after the run, the packages installed stay). The
# kernel file systems are mounted for the run and unmounted by path at its end, and any process
# still running in DIR/root then is ended by PID. The exit status is make's.
set -euo pipefail
dir=$(realpath -m "${1:?usage: fresh-debian-test.sh DIR [MAKE-TARGET]}")
target=${2:-test}
tree=$(cd "$(dirname "$0")/.." && pwd)
root=$dir/root
[[ $(id -u) -eq 0 ]] || { echo "run as root (debootstrap, chroot, mounts)" >&2; exit 1; }

mounted=()
finish() {
    set +e
    local link pid i
    # Whatever the run left behind (a server that outlived its test) is ended by PID.
    for link in /proc/[0-9]*/root; do
        [[ $(readlink "$link" 2>/dev/null) == "$root" ]] || continue
        pid=${link#/proc/}
        pid=${pid%/root}
        echo "ending process $pid left in the chroot: $(tr '\0' ' ' <"/proc/$pid/cmdline")" >&2
        kill "$pid" 2>/dev/null
    done
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" || umount -l "${mounted[i]}"
    done
}
trap finish EXIT

if [[ ! -f $root/.ready ]]; then
    command -v debootstrap >/dev/null ||
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap
    rm -rf "$root"
    debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
    # The sources a debian:12 image has.
    cat >"$root/etc/apt/sources.list" <<'LIST'
deb http://deb.debian.org/debian bookworm main
deb http://deb.debian.org/debian bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
LIST
    chroot "$root" apt-get update -q
    chroot "$root" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -q --no-install-recommends git make ca-certificates
    touch "$root/.ready"
fi

mount_at() {
    local where=$root/$1
    shift
    mkdir -p "$where"
    mount "$@" "$where"
    mounted+=("$where")
}
mount_at proc -t proc proc
mount_at sys -t sysfs sysfs
mount_at dev --bind /dev
mount_at dev/pts --bind /dev/pts
mount_at dev/shm -t tmpfs shm -o mode=1777

commit=$(git -C "$tree" rev-parse HEAD)
rm -rf "$root/src"
git clone -q --no-checkout "$tree" "$root/src"
git -C "$root/src" checkout -q --detach "$commit"
echo "make $target in a fresh Debian 12 at $root, commit $commit"
# As a CI runner starts a job: root, a plain environment, no session of a desktop.
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    TERM=dumb CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-3}" \
    /bin/bash -c "cd /src && make $target"
