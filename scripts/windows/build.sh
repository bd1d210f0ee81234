#!/usr/bin/env bash
# `make windows`: installs what is missing, builds the C libraries and Qt for Windows into the
# cache when they are not there (Qt: 20-80 minutes, once), then cross-builds the board into
# build/windows: soundboard.exe, the portable folder build/windows/soundboard/ and its zip
# build/windows/soundboard-windows.zip.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
cd "$windows_tree"

"$windows_tree/scripts/ensure-packages.sh" "$windows_tree/packages-windows.txt"
libs=$("$here/build-libs.sh")
qt=$(nice -n 10 "$here/build-qt.sh")
configure_windows windows -DSOUNDBOARD_WINDOWS_PREFIX="$libs" -DSOUNDBOARD_WINDOWS_QT="$qt"
cmake --build --preset windows
echo "Windows program: build/windows/app/soundboard.exe; portable: build/windows/soundboard-windows.zip"
