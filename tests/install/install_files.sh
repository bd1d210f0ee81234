#!/usr/bin/env bash
# `cmake --install` into a temporary DESTDIR: the executable and bass.dll in the program's own
# directory, the command as a relative link to it, a menu entry and AppStream metadata that
# their validators accept, and the icon theme's pictures equal, pixel for pixel, to the images
# of the embedded icons.
set -euo pipefail
build=$1 source=$2

work=$(mktemp -d -t soundboard-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$work/root cmake --install "$build" --prefix /usr >"$work/install.log"
root=$work/root/usr

expected=(
    bin/soundboard
    lib/soundboard/soundboard
    lib/soundboard/bass.dll
    share/applications/org.example.soundboard.desktop
    share/metainfo/org.example.soundboard.metainfo.xml
    share/icons/hicolor/48x48/apps/soundboard.png
    share/icons/hicolor/64x64/apps/soundboard.png
    share/man/man1/soundboard.1.gz
    share/doc/soundboard/copyright
    share/doc/soundboard/changelog.gz
)
for file in "${expected[@]}"; do
    [[ -e $root/$file ]] || fail "$file is not installed"
done
installed=$(cd "$root" && find . \( -type f -o -type l \) -printf '%P\n' | sort)
echo "installed:"
echo "$installed"
[[ $installed == "$(printf '%s\n' "${expected[@]}" | sort)" ]] || fail "other files are installed"

[[ $(readlink "$root/bin/soundboard") == ../lib/soundboard/soundboard ]] ||
    fail "bin/soundboard links to '$(readlink "$root/bin/soundboard")'"
[[ -x $root/bin/soundboard ]] || fail "the command does not reach an executable"
library=$root/lib/soundboard/bass.dll
file -L "$library" | grep -q 'ELF.*shared object' || fail "bass.dll is no shared object"
cmp -s "$build/audiolib/bass.dll" "$library" || fail "bass.dll is not the built one"
[[ $(stat -c %a "$library") == 644 ]] || fail "bass.dll is not rw-r--r--"

desktop-file-validate "$root/share/applications/org.example.soundboard.desktop" ||
    fail "the desktop entry is not valid"
appstreamcli validate --no-net --pedantic "$root/share/metainfo/org.example.soundboard.metainfo.xml" ||
    fail "the AppStream metadata is not valid"
entry=$root/share/applications/org.example.soundboard.desktop
for line in 'Exec=soundboard' 'Icon=soundboard' 'StartupWMClass=soundboard' \
    'Categories=Audio;AudioVideo;' 'Name=Sound Board' 'Name[zh_CN]=音效板'; do
    grep -qxF "$line" "$entry" || fail "the desktop entry lacks '$line'"
done

for pair in window_icon.ico:48 tray_icon.ico:64; do
    ico=$source/assets/pictures/${pair%%:*} size=${pair#*:}
    png=$root/share/icons/hicolor/${size}x$size/apps/soundboard.png
    [[ $(identify -format '%m %wx%h' "$png") == "PNG ${size}x$size" ]] ||
        fail "$png is not a $size-pixel PNG"
    # Within one step of a colour channel: Qt's icon reader gives translucent pixels through
    # premultiplied colour.
    differing=$(compare -metric AE -fuzz 1% "$ico" "$png" null: 2>&1) || true
    echo "${size}x$size: $differing pixels differ from ${pair%%:*}"
    [[ $differing == 0 ]] || fail "the ${size}x$size picture is not the embedded icon"
done

LC_ALL=C.UTF-8 man --warnings -l "$root/share/man/man1/soundboard.1.gz" >/dev/null 2>"$work/man.log" || true
[[ ! -s $work/man.log ]] || fail "the manual page has faults: $(cat "$work/man.log")"
echo "PASS"
