#!/usr/bin/env bash
# The Debian package CPack makes from this build tree: the files of the installation under /usr,
# dependencies that dpkg-shlibdeps found for both the executable and bass.dll, and no lintian
# errors (its warnings are printed).
set -euo pipefail
build=$1

work=$(mktemp -d -t soundboard-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/soundboard_*.deb)
[[ -f ${debs[0]} ]] || fail "no package made"
deb=${debs[0]}
echo "package: ${deb##*/}"

contents=$(dpkg-deb --contents "$deb")
echo "$contents"
for path in \
    './usr/bin/soundboard -> ../lib/soundboard/soundboard' \
    ./usr/lib/soundboard/soundboard \
    ./usr/lib/soundboard/bass.dll \
    ./usr/share/applications/org.example.soundboard.desktop \
    ./usr/share/metainfo/org.example.soundboard.metainfo.xml \
    ./usr/share/icons/hicolor/48x48/apps/soundboard.png \
    ./usr/share/icons/hicolor/64x64/apps/soundboard.png \
    ./usr/share/man/man1/soundboard.1.gz \
    ./usr/share/doc/soundboard/copyright \
    ./usr/share/doc/soundboard/changelog.gz; do
    grep -qE " ${path//./\\.}\$" <<<"$contents" || fail "the package lacks $path"
done
awk '{print $2}' <<<"$contents" | grep -qvx 'root/root' && fail "files not owned by root"

depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
# The executable's libraries and the audio library's, as dpkg-shlibdeps names them.
for library in libqt6widgets6 libqt6network6 libx11-6 libxi6 libpulse0 libmpg123-0 libsoxr0; do
    grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends lacks $library"
done

set +e
lintian --fail-on error --display-level '>=warning' "$deb" >"$work/lintian.log" 2>&1
verdict=$?
set -e
echo "lintian:"
cat "$work/lintian.log"
((verdict == 0)) || fail "lintian reports errors"
echo "PASS"
