#!/usr/bin/env bash
# Builds the Debian packages as `make package` does (tools/build-package.sh,
# into BUILD/package), but with the tests: the package's own build builds
# them and runs them all (debian/rules: tools/run-tests.sh), so that the one
# optimised build of the program is both tested and packaged. Its build log
# must hold no compiler warning, and its compiler calls no -Werror (the
# project's own builds make warnings errors; the package's must not fail on
# a new compiler's). Checks the packages with lintian (errors and warnings
# fail), then, as root, installs the binary package on this machine, checks
# what it installed and that the installed program answers its command line
# and starts and ends cleanly, and removes it again.
# usage: tools/test-package.sh [BUILD]
# BUILD is a build folder of the tree holding konsola-xwindow (`make
# xwindow`), used only as root. Without root the package is built, tested and
# checked, and the installing is skipped, as it says.
set -euo pipefail

die() { echo "test-package: $*" >&2; exit 1; }

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)

root=true
[ "$(id -u)" -eq 0 ] || root=false
xwindow=$build/konsola-xwindow
if $root; then
    [ -x "$xwindow" ] || die "$xwindow is missing (make xwindow)"
    command -v xprop >/dev/null || die "xprop is not installed (tools/install-deps.sh all)"
fi
command -v lintian >/dev/null || die "lintian is not installed (tools/install-deps.sh package)"

# 1. The source and binary packages, built afresh, with the tests run in the
#    binary package's build (their report is shown).
out=$build/package
bash "$here/tools/build-package.sh" --check "$out" >/dev/null
log=$out/binary.log
report=$(sed -n '/^Test project /,/^make\[[0-9]*\]: Leaving directory/p' "$log" | sed '$d')
[ -n "$report" ] || die "the package's build ran no tests (see $log)"
printf '%s\n' "$report"
grep -Eq '^100% tests passed, 0 tests failed out of [1-9]' <<<"$report" ||
    die "the package's build did not pass every test"

# The package's compiler calls (ninja -v) have no -Werror (Debian's own
# -Werror=format-security stays), and the compiler said nothing.
compiles=$(grep -E '^\[[0-9]+/[0-9]+\] /usr/bin/c\+\+ .* -c ' "$log" || true)
[ -n "$compiles" ] || die "no compiler call in $log"
if grep -Eq -- '-Werror( |$)' <<<"$compiles"; then
    die "the package is built with -Werror"
fi
warnings=$(grep -E ':[0-9]+(:[0-9]+)?: warning: |^/usr/bin/ld: warning: ' "$log" || true)
[ -z "$warnings" ] || die "the package's build warns: $warnings"
echo "test-package: the package's build compiled without -Werror and without a warning"

version=$(dpkg-parsechangelog -l "$here/debian/changelog" -S Version)
deb=$out/konsola_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb
dsc=$out/konsola_${version}.dsc
[ -f "$deb" ] || die "no $deb"
[ -f "$dsc" ] || die "no $dsc"
changes=("$out"/*.changes)
echo "test-package: built $(cd "$out" && echo *.dsc *.deb)"

# The dependencies come from the libraries the program links (each once) and
# from what it loads at run time.
depends=$(dpkg-deb -f "$deb" Depends)
echo "test-package: Depends: $depends"
names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//; /^$/d' | sort)
duplicates=$(uniq -d <<<"$names")
[ -z "$duplicates" ] || die "Depends names these more than once: $duplicates"
for need in libqt6widgets6 libcups2 libzstd1 libc6 qt6-qpa-plugins fonts-liberation \
            fonts-wine fonts-symbola; do
    grep -qx "$need" <<<"$names" || die "Depends lacks $need"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
[[ "$recommends" == *qt6-wayland* ]] || die "Recommends lacks qt6-wayland: $recommends"

# Debian's policy checks over both builds and the source package: errors and
# warnings fail; the informational and pedantic tags are shown. The hardening
# tags are informational, but the program must have all of Debian's. One run
# gives both.
status=0
notes=$(lintian -I --pedantic --fail-on error,warning "${changes[@]}" "$dsc") || status=$?
if [ "$status" -ne 0 ]; then
    printf '%s\n' "$notes"
    die "lintian finds errors or warnings"
fi
echo "test-package: lintian finds no errors and no warnings"
[ -z "$notes" ] || printf 'test-package: lintian -I --pedantic:\n%s\n' "$notes"
if grep -q 'hardening-' <<<"$notes"; then
    die "the program lacks hardening"
fi

# The manual page, the copyright and the changelog are in the package (read
# from the package: a minimal system may be set to leave documentation out
# when it installs). The page formats without warnings and has its sections.
contents=$(dpkg-deb -c "$deb")
for f in /usr/share/doc/konsola/copyright /usr/share/doc/konsola/changelog.gz \
         /usr/share/man/man1/konsola.1.gz; do
    [[ "$contents" == *" .$f"* ]] || die "the package lacks $f"
done
manual_page() { dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/man/man1/konsola.1.gz | gunzip; }
warnings=$(manual_page | man --warnings -E UTF-8 -l - 2>&1 >/dev/null)
[ -z "$warnings" ] || die "man warns about the manual page: $warnings"
page=$(manual_page | man -E UTF-8 -l - 2>/dev/null)
# Its sections, in the usual order of a manual page (EXIT STATUS after
# OPTIONS, ENVIRONMENT before FILES), each whole: the translations are a file
# under FILES, and PORTS holds no entry of another section.
sections=$(manual_page | sed -n 's/^\.SH "\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' | paste -sd ',')
[ "$sections" = "NAME,SYNOPSIS,DESCRIPTION,OPTIONS,EXIT STATUS,PORTS,CONFIGURATION FOLDER,SIGNALS,ENVIRONMENT,FILES,NOTES,SEE ALSO" ] ||
    die "the manual page's sections are $sections"
section_text() { sed -n "/^$1\$/,/^[A-Z]/{/^[A-Z]/!p}" <<<"$page"; }
[[ "$(section_text FILES)" == *"/usr/share/konsola/translations/konsola_LANGUAGE.qm"* ]] ||
    die "the manual page's FILES lacks the translations"
! grep -q 'translations\|^       /run/lock' <<<"$(section_text PORTS)" ||
    die "the manual page's PORTS runs on into entries of FILES"
# The manual's index reads its name line (mandb, apropos, whatis).
said=$(manual_page | lexgrog - 2>&1) || die "lexgrog cannot read the manual page: $said"
[[ "$said" == *'"konsola - receive-only serial port console (Konsola NERU)"'* ]] ||
    die "lexgrog reads the manual page's name line as $said"

if ! $root; then
    echo "test-package: installing skipped (it needs root)"
    exit 0
fi

# 2. Install it as a user would, with apt pulling in what it needs.
if dpkg-query -W konsola >/dev/null 2>&1; then
    apt-get remove -y -qq konsola >/dev/null
fi
work=$(mktemp -d /tmp/konsola-pkg-XXXXXX)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
    apt-get remove -y -qq konsola >/dev/null 2>&1 || true
}
trap cleanup EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null

# The application's one id: the desktop entry's name and its StartupWMClass,
# the AppStream id and launchable, the icon's name; the running windows carry
# it as their X11 class (below) and their Wayland app id.
app_id=org.example.konsola
desktop=/usr/share/applications/$app_id.desktop
metainfo=/usr/share/metainfo/$app_id.metainfo.xml
for f in /usr/bin/konsola "$desktop" "$metainfo" \
         /usr/share/icons/hicolor/16x16/apps/$app_id.png \
         /usr/share/icons/hicolor/256x256/apps/$app_id.png \
         /usr/share/konsola/translations/konsola_pl.qm; do
    [ -e "$f" ] || die "$f was not installed"
done
desktop-file-validate "$desktop"
appstreamcli validate --no-net "$metainfo" >/dev/null || die "appstreamcli rejects the metadata"
size=$(identify -format '%wx%h' /usr/share/icons/hicolor/16x16/apps/$app_id.png)
[ "$size" = 16x16 ] || die "the 16 x 16 icon is $size"
[ "$(sed -n 's/^StartupWMClass=//p' "$desktop")" = "$app_id" ] &&
    [ "$(sed -n 's/^Icon=//p' "$desktop")" = "$app_id" ] ||
    die "the desktop entry's StartupWMClass or Icon is not $app_id"
grep -q "<id>$app_id</id>" "$metainfo" &&
    grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    die "the AppStream id or launchable is not $app_id"
# No address that leads nowhere (konsola has no web site).
! grep -n 'konsola\.example\.org' "$metainfo" /usr/share/doc/konsola/copyright ||
    die "the package names a web address that leads nowhere"

# 3. The installed program tells its version without a display, and starts:
#    the About dialog first, then (nothing remembered) the port settings
#    dialog, then the main window; closing it ends the program with exit
#    code 0. Its settings folder maps every port name to a path that is no
#    device, so nothing of this machine's is opened or named.
said=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb /usr/bin/konsola --version) ||
    die "the installed program's --version fails"
[ "$said" = "konsola $version" ] || die "the installed program says it is \"$said\""
# Its help in Polish, from the installed translation.
said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u LC_ALL -u LC_MESSAGES QT_QPA_PLATFORM=xcb \
    LANG=pl_PL.UTF-8 LANGUAGE=pl /usr/bin/konsola --help) || die "the installed program's --help fails"
[[ "$said" == *"Pokazuje tę pomoc i kończy pracę."* ]] ||
    die "the installed program's help is not in Polish: $said"

mkdir -m 700 "$work/config"
for n in 1 2 3 4; do echo "COM$n=$work/no-device-$n"; done >"$work/config/ports"
source "$here/tools/lib/xvfb.sh"
start_xvfb "$work" "$xwindow" || die "no X server"

# Its settings folder maps every port name to a path where there is nothing,
# so that no name falls back to this machine's /dev/ttyS* (one of which may
# be its console); nothing is remembered.
mkdir -p "$work/config"
printf 'COM%d=%s\n' 1 "$work/no-COM1" 2 "$work/no-COM2" 3 "$work/no-COM3" 4 "$work/no-COM4" \
    >"$work/config/ports"
KONSOLA_CONFIG_DIR=$work/config /usr/bin/konsola >"$work/konsola.log" 2>&1 &
konsola_pid=$!
pids+=("$konsola_pid")
for title in "O programie" "Ustawienia" "Konsola NERU"; do
    "$xwindow" wait "$title" 20 || die "the installed program did not show \"$title\""
    # Its windows are its launcher's: their class is the desktop entry's.
    id=$("$xwindow" list | awk -v t="$title" '{ id = $1; $1 = ""; sub(/^ /, ""); if ($0 == t) print id }')
    class=$(xprop -id "$id" WM_CLASS)
    [[ "$class" == *", \"$app_id\"" ]] || die "\"$title\" has $class, not the class $app_id"
    "$xwindow" dismiss "$title" 20 || die "\"$title\" does not close"
done
status=0
wait "$konsola_pid" || status=$?
[ "$status" -eq 0 ] || die "the installed program ended with $status: $(cat "$work/konsola.log")"
echo "test-package: the installed program showed its dialogs and its window and ended with 0"

# 4. It uninstalls cleanly.
apt-get remove -y -qq konsola >/dev/null
for f in /usr/bin/konsola "$desktop"; do
    [ ! -e "$f" ] || die "$f is left after removal"
done
echo "test-package: removed cleanly"
