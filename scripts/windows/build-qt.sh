#!/usr/bin/env bash
# Builds Qt for x86_64-w64-mingw32, static, from Debian's source packages: from qt6-base Core,
# Gui, Widgets, Network (for its local sockets), Test, with the Windows platform plugin, the
# Windows styles and the image formats; then WebSockets and HttpServer. The C and C++ runtime
# is linked statically into whatever links this Qt (one executable, no MinGW DLL beside it).
# No OpenGL, no examples or tests. Debian's moc, rcc and uic serve as the host tools. Installs
# into a cache folder keyed by the versions, these options and the compiler's version, and
# prints it. Reuses a finished build of that key.
#   scripts/windows/build-qt.sh [--print]   --print: only print the folder the key names
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"

version=$(source_version qt6-base-dev)
host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
# The add-on modules are not installed on the host; their version is the archive's.
archive_version() {
  apt-cache show --no-all-versions "$1" | sed -n 's/^Version: //p' | head -n1
}
modules=(qt6-websockets:qt6-websockets-dev qt6-httpserver:qt6-httpserver-dev)
declare -A module_version
for entry in "${modules[@]}"; do
  module_version[${entry%%:*}]=$(archive_version "${entry#*:}")
done
# What the folder holds depends on: these options, the source and host tools' versions, the
# compiler, and the one change made to the source (below). Raise recipe when the steps change in
# a way the options do not say.
recipe=1
qt_options=(-DQT_HOST_PATH=/usr -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=OFF -DFEATURE_static_runtime=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
  -DQT_BUILD_BENCHMARKS=OFF -DQT_BUILD_MANUAL_TESTS=OFF
  -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF
  -DFEATURE_xml=OFF -DFEATURE_openssl=OFF -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF -DFEATURE_icu=OFF
  -DFEATURE_glib=OFF
  -DFEATURE_network=ON -DFEATURE_localserver=ON -DFEATURE_testlib=ON)
key=$(key_of "recipe $recipe" "$(compiler_id)" "qt6-base $version" "host tools $host_version" \
  "$(for m in "${!module_version[@]}"; do echo "$m ${module_version[$m]}"; done | sort)" \
  "qwindowswindow.cpp: dynamicgl && opengl" "${qt_options[@]}")
prefix=$cache_root/qt-static-$key
if [[ ${1:-} == --print ]]; then
  echo "$prefix"
  exit 0
fi
if [[ -f $prefix/.complete ]]; then
  echo "$prefix"
  exit 0
fi

jobs=${SOUNDBOARD_WINDOWS_QT_JOBS:-4}
work=$cache_root/build-qt-static-$key
# A build cut short (the machine stopped, the run was ended) is taken up where it stopped: the
# work folder of the same key holds the same configuration, and ninja rebuilds only what is
# missing or out of date. Only the install folder is always made afresh.
rm -rf "$prefix"
[[ -f $work/build/CMakeCache.txt ]] || rm -rf "$work"
mkdir -p "$work"
log=$work/build.log
echo "Building Qt for Windows into $prefix (log: $log; 20-80 minutes, less when resumed)" >&2
start=$(date +%s) load=$(cut -d' ' -f1-3 /proc/loadavg)
fail() {
  echo "Building Qt for Windows failed; the end of $log:" >&2
  tail -n 40 "$log" >&2
  exit 1
}
trap fail ERR

src=$(fetch_source qt6-base "$version" 2>>"$log")
# With OpenGL off the Windows platform plugin still asks the dynamic OpenGL loader whether
# rendering is in software; that question only exists with OpenGL.
window_cpp=$src/src/plugins/platforms/windows/qwindowswindow.cpp
sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' "$window_cpp"

if [[ ! -f $work/build/CMakeCache.txt ]]; then
  cmake -S "$src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$windows_tree/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" "${qt_options[@]}" >>"$log" 2>&1
fi
cmake --build "$work/build" -j"$jobs" >>"$log" 2>&1
cmake --install "$work/build" >>"$log" 2>&1

# The add-on modules are configured against the Qt just installed, through its toolchain file
# (which chains to ours).
for entry in "${modules[@]}"; do
  module=${entry%%:*}
  module_src=$(fetch_source "$module" "${module_version[$module]}" 2>>"$log")
  if [[ ! -f $work/$module/CMakeCache.txt ]]; then
    cmake -S "$module_src" -B "$work/$module" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
      -DQT_HOST_PATH=/usr -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
      -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF >>"$log" 2>&1
  fi
  cmake --build "$work/$module" -j"$jobs" >>"$log" 2>&1
  cmake --install "$work/$module" >>"$log" 2>&1
done

echo "$(($(date +%s) - start)) s wall, -j$jobs, load at the start $load, at the end $(cut -d' ' -f1-3 /proc/loadavg)" \
  >"$prefix/build-time.txt"
touch "$prefix/.complete"
rm -rf "$work"
echo "$prefix"
