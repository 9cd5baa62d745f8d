#!/usr/bin/env bash
# Builds the Debian source package and the binary package from a fresh copy
# of this tree's files, so nothing of an earlier build is reused: without
# tests (nocheck) for `make package`; with --check, the package's build also
# builds and runs the tests (debian/rules: tools/run-tests.sh), as
# tools/test-package.sh does. The packages are the same either way: nothing
# of the tests is installed.
# usage: tools/build-package.sh [--check] [OUT]
# OUT (default build/package) ends up holding the .dsc, the source tarball,
# the .debs, and the .changes and .buildinfo of each build; what an earlier
# run left there goes first. dpkg-buildpackage writes next to the tree it
# builds, so the copy is built inside OUT and goes afterwards.
set -euo pipefail

die() { echo "build-package: $*" >&2; exit 1; }

here=$(cd "$(dirname "$0")/.." && pwd)
check=false
if [ "${1:-}" = --check ]; then
    check=true
    shift
fi
out=${1:-$here/build/package}
command -v dpkg-buildpackage >/dev/null && command -v dh >/dev/null ||
    die "dpkg-dev and debhelper are not installed (tools/install-deps.sh package)"

version=$(dpkg-parsechangelog -l "$here/debian/changelog" -S Version)
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/src" "$out"/konsola[_-]* "$out/source.log" "$out/binary.log"
mkdir "$out/src"
tree=$out/src/konsola-$version

# The files of the checkout as they are now (tracked ones, and new ones that
# are not ignored); without git, everything but the build folders.
mkdir "$tree"
if git -C "$here" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$here" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do
            if [ -e "$f" ] || [ -L "$f" ]; then printf '%s\0' "$f"; fi
        done | tar -c --null -T - -f -) | tar -x -C "$tree"
else
    (cd "$here" && tar -c --exclude='./build*' --exclude='./out' -f - .) | tar -x -C "$tree"
fi

# Without --check, both the option and the profile: the tests are neither
# built nor needed.
if $check; then
    export DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}"
else
    export DEB_BUILD_OPTIONS="nocheck parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}"
    export DEB_BUILD_PROFILES=nocheck
fi
build() {  # LOG ARGS...: dpkg-buildpackage ARGS, its output in OUT/LOG
    local log=$out/$1; shift
    if ! dpkg-buildpackage "$@" >"$log" 2>&1; then
        # The tests' report when they ran, else the end of the log.
        if grep -q '^Test project ' "$log"; then
            sed -n '/^Test project /,$p' "$log" >&2
        else
            tail -n 40 "$log" >&2
        fi
        die "dpkg-buildpackage $* failed; its output is in $log"
    fi
}
cd "$tree"
build source.log -us -uc -S
build binary.log -us -uc -b
cd "$out"
mv src/*.dsc src/*.tar.* src/*.deb src/*.changes src/*.buildinfo .
rm -rf src
ls -1 "$out"
