# Shared by the Windows build scripts: the cache folder, the cross compilers, fetching Debian's
# source packages through an apt configuration of the cache's own.
# shellcheck shell=bash
set -euo pipefail

windows_tree=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
mingw=x86_64-w64-mingw32
win_cc=$mingw-gcc-posix
win_cxx=$mingw-g++-posix

# The cache lives outside the tree so that clean builds and fresh clones reuse it.
windows_cache_root() {
  local root=${SOUNDBOARD_WINDOWS_CACHE:-/var/cache/soundboard-windows}
  if ! mkdir -p "$root" 2>/dev/null || [[ ! -w $root ]]; then
    root=${XDG_CACHE_HOME:-$HOME/.cache}/soundboard-windows
    mkdir -p "$root"
  fi
  echo "$root"
}
cache_root=$(windows_cache_root)

# The Debian source version of the package whose binary package is installed here: the cache
# is keyed by it, and the source fetched is exactly that version.
source_version() {
  dpkg-query -W -f='${source:Version}' "$1"
}

compiler_id() {
  "$win_cxx" --version | head -n1
  dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
}

# key_of <text...>: a short digest of everything a build depends on (its recipe: the source
# versions, the options, the compiler). Comments and the scripts' own workings are not in it.
key_of() {
  printf '%s\n' "$@" | sha256sum | cut -c1-16
}

apt_private() {
  local dir=$cache_root/apt
  mkdir -p "$dir/lists/partial" "$dir/archives/partial" "$dir/parts" "$dir/cache"
  if [[ ! -f $dir/sources.list ]]; then
    local codename
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    cat >"$dir/sources.list" <<LIST
deb-src http://deb.debian.org/debian $codename main
deb-src http://deb.debian.org/debian $codename-updates main
deb-src http://deb.debian.org/debian-security $codename-security main
LIST
  fi
  apt_opts=(-o "Dir::Etc::SourceList=$dir/sources.list" -o "Dir::Etc::SourceParts=$dir/parts"
    -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache"
    -o "Dir::Cache::Archives=$dir/archives"
    -o "APT::Sandbox::User=$(id -un)")
}

# fetch_source <source package> <version>: unpacks Debian's source into $cache_root/src and
# prints the folder. The source comes with Debian's patches applied.
fetch_source() {
  local pkg=$1 version=$2 upstream
  upstream=${version#*:}
  upstream=${upstream%-*}
  local dest=$cache_root/src/$pkg-$version
  if [[ -f $dest/.unpacked ]]; then
    echo "$dest"
    return
  fi
  apt_private
  local dl=$cache_root/src/download-$pkg-$version
  mkdir -p "$dl"
  if [[ ! -f $cache_root/apt/.updated ]]; then
    apt-get "${apt_opts[@]}" -q update >&2
    touch "$cache_root/apt/.updated"
  fi
  # The download may end with an error about a missing signature file although the tarballs
  # are whole; what counts is the .dsc and the tarballs it lists. Where the archive no longer
  # holds the installed version (a security update since), the versions it offers are tried.
  local candidates dsc="" v
  candidates=$(printf '%s\n' "$version"
    apt-cache "${apt_opts[@]}" showsrc "$pkg" 2>/dev/null | sed -n 's/^Version: //p')
  for v in $candidates; do
    rm -rf "$dl" && mkdir -p "$dl"
    (cd "$dl" && apt-get "${apt_opts[@]}" -q --download-only source "$pkg=$v" >&2) || true
    dsc=$(ls "$dl"/*.dsc 2>/dev/null | head -n1 || true)
    [[ -n $dsc ]] && dpkg-source --no-check -x "$dsc" "$dest.new" >&2 && break
    rm -rf "$dest.new"
    dsc=""
  done
  [[ -n $dsc ]] || { echo "could not fetch the source of $pkg" >&2; return 1; }
  rm -rf "$dest"
  mv "$dest.new" "$dest"
  touch "$dest/.unpacked"
  echo "$dest"
}

# configure_windows <preset> <-D...>: configures a Windows preset, afresh when the cache folders
# it was configured with are no longer the current ones (what CMake found there is stale).
configure_windows() {
  local preset=$1 dir
  shift
  dir=$windows_tree/build/$preset
  local fresh=()
  if [[ -f $dir/CMakeCache.txt ]]; then
    local arg var value
    for arg in "$@"; do
      [[ $arg == -D*=* ]] || continue
      var=${arg#-D} value=${var#*=} var=${var%%=*}
      grep -qxF "$var:PATH=$value" "$dir/CMakeCache.txt" || fresh=(--fresh)
    done
  fi
  cmake --preset "$preset" "${fresh[@]}" "$@"
}
