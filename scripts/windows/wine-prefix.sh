#!/usr/bin/env bash
# The Wine side of a test run of the Windows build.
#   wine-prefix.sh start <prefix> [display]
#                                   makes a fresh prefix (copied from a template in the cache,
#                                   which is made once with wineboot) and starts one persistent
#                                   wineserver for it, so that each program starts in a second
#                                   rather than in several. With a display (an X server's :N),
#                                   Wine's desktop process starts on it: every window of the
#                                   prefix's programs, the tray icons too, then goes to that
#                                   server. Without one the desktop has no display, and no
#                                   program of the prefix can show a window.
#   wine-prefix.sh stop <prefix>    ends that wineserver (by its PID) and removes the prefix
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"

wine_dir=/usr/lib/wine
action=${1:?start or stop}
prefix=${2:?prefix folder}
display=${3:-}

wine_env() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" HOME=${HOME:-/root}
  unset DISPLAY WAYLAND_DISPLAY
  if [[ -n ${2:-} ]]; then
    export DISPLAY=$2
  fi
}

case $action in
start)
  wine_version=$("$wine_dir/wine64" --version)
  template=$cache_root/wine-prefix-$(key_of "$wine_version" "$(id -u)")
  # One run makes the template; a run started meanwhile waits for it.
  exec 9>"$template.lock"
  flock 9
  if [[ ! -f $template/.complete ]]; then
    echo "Making a Wine prefix template in $template (about 35 s, once)"
    rm -rf "$template"
    mkdir -p "$template"
    (
      wine_env "$template"
      "$wine_dir/wine64" wineboot -i >/dev/null 2>&1
      "$wine_dir/wineserver" -w
    )
    touch "$template/.complete"
  fi
  flock -u 9
  "$0" stop "$prefix" >/dev/null 2>&1 || true
  mkdir -p "$(dirname "$prefix")"
  # Wine never rewrites its installed files in place, so the copy links them (the template is
  # 700 MB) where both are on one file system; the registry, which the server does write, is
  # copied.
  cp -al "$template" "$prefix" 2>/dev/null || { rm -rf "$prefix" && cp -a "$template" "$prefix"; }
  for reg in "$prefix"/*.reg; do
    rm "$reg"
    cp "$template/${reg##*/}" "$reg"
  done
  rm -f "$prefix/.complete"
  (
    wine_env "$prefix"
    # In the foreground (-f) so that $! is the server itself; detached from our output so that
    # the test runner does not wait for it.
    setsid "$wine_dir/wineserver" -f -p </dev/null >/dev/null 2>&1 &
    echo $! >"$prefix/wineserver.pid"
  )
  # The server is up once it has made its socket, in the folder it works in.
  pid=$(cat "$prefix/wineserver.pid")
  for _ in $(seq 200); do
    [[ -S /proc/$pid/cwd/socket ]] && break
    sleep 0.05
  done
  # Wine's own services start with the first program and live as long as the server; started
  # here, away from any test's output, so that no test's output stays open behind it. The
  # desktop process among them keeps the display it started with.
  (wine_env "$prefix" "$display" && "$wine_dir/wine64" cmd /c exit </dev/null >/dev/null 2>&1) ||
    true
  echo "Wine prefix $prefix ready, wineserver $(cat "$prefix/wineserver.pid")"
  ;;
stop)
  if [[ -f $prefix/wineserver.pid ]]; then
    pid=$(cat "$prefix/wineserver.pid")
    # Programs still running in the prefix go with their server.
    (wine_env "$prefix" && "$wine_dir/wineserver" -k) 2>/dev/null || true
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    fi
  fi
  rm -rf "$prefix"
  ;;
*)
  echo "usage: $0 start|stop <prefix>" >&2
  exit 2
  ;;
esac
