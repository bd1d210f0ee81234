#!/usr/bin/env bash
# Builds the C libraries of the Windows program (mpg123, soxr, libjpeg-turbo, libpng, and
# googletest for the tests) static for x86_64-w64-mingw32 from Debian's source packages, into a
# cache folder keyed by their versions, the options below and the compiler's version. Prints
# the prefix. Nothing is built when the cache already holds that key.
#   scripts/windows/build-libs.sh [--print]   --print: only print the prefix the key names
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"

# source package : installed binary package whose source version it must match
libs=(mpg123:libmpg123-dev libsoxr:libsoxr-dev libjpeg-turbo:libjpeg62-turbo-dev
  libpng1.6:libpng-dev googletest:libgtest-dev)
declare -A version
for entry in "${libs[@]}"; do
  version[${entry%%:*}]=$(source_version "${entry#*:}")
done

# What the folder holds depends on: the options of each library below, its source version, the
# compiler, and zlib's version. Raise recipe when the steps change in a way the options do not say.
recipe=2
mpg123_options=(-DBUILD_LIBOUT123=OFF -DBUILD_PROGRAMS=OFF)
soxr_options=(-DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF)
jpeg_options=(-DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF)
png_options=(-DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF)
googletest_options=(-DBUILD_GMOCK=ON -DINSTALL_GTEST=ON)
key=$(key_of "recipe $recipe" "$(compiler_id)" \
  "$(for p in "${!version[@]}"; do echo "$p ${version[$p]}"; done | sort)" \
  "zlib $(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)" "static Release" \
  "${mpg123_options[*]}" "${soxr_options[*]}" "${jpeg_options[*]}" "${png_options[*]}" \
  "${googletest_options[*]}")
prefix=$cache_root/libs-$key
if [[ ${1:-} == --print ]]; then
  echo "$prefix"
  exit 0
fi
if [[ -f $prefix/.complete ]]; then
  echo "$prefix"
  exit 0
fi

jobs=${SOUNDBOARD_WINDOWS_JOBS:-4}
work=$cache_root/build-libs-$key
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"
log=$work/build.log
echo "Building the Windows C libraries into $prefix (log: $log)" >&2
start=$(date +%s)

toolchain=$windows_tree/cmake/mingw-w64-x86_64.cmake
cmake_lib() { # <name> <source dir> <options...>
  local name=$1 src=$2
  shift 2
  cmake -S "$src" -B "$work/$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DSOUNDBOARD_WINDOWS_PREFIX="$prefix" -DCMAKE_POLICY_DEFAULT_CMP0074=NEW "$@" >>"$log" 2>&1
  cmake --build "$work/$name" -j"$jobs" >>"$log" 2>&1
  cmake --install "$work/$name" >>"$log" 2>&1
  echo "  $name done" >&2
}
fail() {
  echo "Building the Windows C libraries failed; the end of $log:" >&2
  tail -n 30 "$log" >&2
  exit 1
}
trap fail ERR

src() { fetch_source "$1" "${version[$1]}" 2>>"$log"; }

cmake_lib mpg123 "$(src mpg123)/ports/cmake" "${mpg123_options[@]}"
cmake_lib soxr "$(src libsoxr)" "${soxr_options[@]}"
# libsoxr installs no pkg-config file on Windows; the board finds it by one.
cat >"$prefix/lib/pkgconfig/soxr.pc" <<PC
Name: soxr
Description: High quality, one-dimensional sample-rate conversion library
Version: ${version[libsoxr]%%-*}
Libs: -L$prefix/lib -lsoxr
Cflags: -I$prefix/include
PC
cmake_lib jpeg "$(src libjpeg-turbo)" "${jpeg_options[@]}"
cmake_lib png "$(src libpng1.6)" "${png_options[@]}"
cmake_lib googletest "$(src googletest)" "${googletest_options[@]}"

echo "$(($(date +%s) - start)) s wall for the C libraries" >"$prefix/build-time.txt"
touch "$prefix/.complete"
rm -rf "$work"
echo "$prefix"
