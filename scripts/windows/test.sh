#!/usr/bin/env bash
# The Windows step of `make test`: installs what is missing, builds the C libraries once into
# the cache, cross-builds the audio library and the tests that need no Qt and runs them under
# Wine. With Qt for Windows in the cache it also builds the board and runs its tests under Wine;
# without it, says so in one line (`make windows` builds it: about an hour).
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
cd "$windows_tree"

"$windows_tree/scripts/ensure-packages.sh" "$windows_tree/packages-windows.txt"
libs=$("$here/build-libs.sh")

configure_windows windows-noqt -DSOUNDBOARD_WINDOWS_PREFIX="$libs"
cmake --build --preset windows-noqt
ctest --preset windows-noqt

qt=$("$here/build-qt.sh" --print)
if [[ -f $qt/.complete ]]; then
  configure_windows windows -DSOUNDBOARD_WINDOWS_PREFIX="$libs" -DSOUNDBOARD_WINDOWS_QT="$qt"
  cmake --build --preset windows
  ctest --preset windows -L wine-board
else
  echo "Windows: the board's tests under Wine skipped: Qt for Windows is not in the cache ($qt); make windows builds it"
fi
