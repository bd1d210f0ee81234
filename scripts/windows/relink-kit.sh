#!/usr/bin/env bash
# Makes the relink kit of the portable zip: what the LGPL asks of a program linked statically with
# an LGPL library (Qt in soundboard.exe; mpg123 and soxr in bass.dll): the program's own objects
# and libraries as they went into the link, and relink.sh, which links them again with the
# libraries of the user's choice. Paths of the cache's Qt and C libraries become $QT and $LIBS.
#   relink-kit.sh <build folder> <kit folder> <Qt folder> <C libraries folder> <target file>...
# A target file is named as in the build folder (app/soundboard.exe, audiolib/bass.dll).
set -euo pipefail
build=$(realpath "$1") kit=$2 qt=$3 libs=$4
shift 4
rm -rf "$kit"
mkdir -p "$kit/objects"
script=$kit/relink.sh
{
  echo '#!/usr/bin/env bash'
  echo '# Links soundboard.exe and bass.dll again from the objects beside this script, with the Qt'
  echo '# (static, x86_64-w64-mingw32) in $QT and the C libraries (mpg123, soxr, libjpeg, libpng) in'
  echo '# $LIBS, e.g. versions of your own built the same way. Needs the MinGW-w64 cross compiler'
  echo '# x86_64-w64-mingw32-g++-posix. The files are written into this folder.'
  echo 'set -euo pipefail'
  echo ': "${QT:?set QT to the folder of the Qt to link with}" "${LIBS:?set LIBS to the folder of the C libraries}"'
  echo 'cd "$(dirname "$0")/objects"'
} >"$script"
for target in "$@"; do
  command=$(ninja -C "$build" -t commands "$target" | tail -n 1)
  # The link step alone: CMake wraps it in ": && ... && :".
  command=${command#: && }
  command=${command% && :}
  read -ra words <<<"$command"
  out=()
  for word in "${words[@]}"; do
    case $word in
    */x86_64-w64-mingw32-g++*) out+=(x86_64-w64-mingw32-g++-posix) ;;
    "$qt"/*) out+=("\"\$QT${word#"$qt"}\"") ;;
    "$libs"/*) out+=("\"\$LIBS${word#"$libs"}\"") ;;
    -Wl,--out-implib,*) ;;
    -*) out+=("$word") ;;
    *)
      if [[ $word == "$target" ]]; then
        out+=("../${target##*/}")
      elif [[ -f $build/$word ]]; then
        mkdir -p "$kit/objects/$(dirname "$word")"
        cp "$build/$word" "$kit/objects/$word"
        out+=("$word")
      else
        out+=("$word")
      fi
      ;;
    esac
  done
  echo "${out[*]}" >>"$script"
done
chmod +x "$script"
