#!/usr/bin/env bash
# Keeps the translations in step with the sources.
# usage: tools/check-translations.sh            (part of `make test`)
#        tools/check-translations.sh --update   (after changing texts)
#
# The check runs lupdate over the sources into a copy of each
# translations/konsola_*.ts and fails when a text has no finished translation
# there: a new or changed text (unfinished) or one the sources no longer have
# (vanished). It also fails when the desktop entry or the AppStream metadata
# has a text without its Polish counterpart (Comment[pl]=, xml:lang="pl"),
# which are kept in those files by hand.
#
# --update rewrites the .ts files in place from the sources (dropping what
# vanished) and lists what is left to translate; translate those in Qt
# Linguist or by hand (remove type="unfinished" once done), then run the check.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
lupdate=${LUPDATE:-}
if [ -z "$lupdate" ]; then
    for c in /usr/lib/qt6/bin/lupdate lupdate-qt6; do
        if command -v "$c" >/dev/null; then lupdate=$c; break; fi
    done
fi
[ -n "$lupdate" ] || {
    echo "check-translations: lupdate is not installed (qt6-l10n-tools; tools/install-deps.sh build)" >&2
    exit 1
}

# The program's sources: what the tests, tools and benchmarks print is not
# translated.
sources=(app console controls dialogs platform serial)
# The includes are read from the repository's root, as the build has them:
# without that, lupdate does not know the class that a .cpp's tr() belongs
# to, and warns (the texts go to the right context all the same).
update() {  # TS [extra lupdate options]: TS from the sources
    local ts=$1; shift
    local lang=${ts##*_}
    local log
    log=$(mktemp)
    if ! "$lupdate" -silent -locations none -source-language en -target-language "${lang%.ts}" \
        -I "$here" "$@" "${sources[@]}" -ts "$ts" >/dev/null 2>"$log"; then
        cat "$log" >&2
        rm -f "$log"
        echo "check-translations: lupdate failed on $ts" >&2
        exit 1
    fi
    cat "$log" >&2
    rm -f "$log"
}

# What in TS has no finished translation, one line each.
untranslated() {
    python3 - "$1" <<'EOF'
import sys
import xml.etree.ElementTree as ET

for context in ET.parse(sys.argv[1]).getroot().iter("context"):
    name = context.findtext("name")
    for message in context.iter("message"):
        translation = message.find("translation")
        kind = translation.get("type") if translation is not None else "unfinished"
        if kind is not None:
            source = message.findtext("source").replace("\n", "\\n")
            print(f"  {kind}: {name}: {source}")
EOF
}

status=0
shopt -s nullglob
ts_files=(translations/konsola_*.ts)
[ ${#ts_files[@]} -gt 0 ] || { echo "check-translations: no translations/konsola_*.ts" >&2; exit 1; }

if [ "${1:-}" = "--update" ]; then
    for ts in "${ts_files[@]}"; do
        update "$ts" -no-obsolete
        left=$(untranslated "$ts")
        if [ -n "$left" ]; then
            echo "$ts: to translate:"
            echo "$left"
        else
            echo "$ts: complete"
        fi
    done
    exit 0
elif [ $# -gt 0 ]; then
    echo "usage: $0 [--update]" >&2
    exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for ts in "${ts_files[@]}"; do
    copy=$work/$(basename "$ts")
    cp "$ts" "$copy"
    update "$copy"
    left=$(untranslated "$copy")
    if [ -n "$left" ]; then
        echo "$ts: texts without a finished translation (tools/check-translations.sh --update, then translate them):" >&2
        echo "$left" >&2
        status=1
    fi
done

# The desktop entry: every translatable key has its Polish line.
desktop=packaging/org.example.konsola.desktop
for key in $(sed -n 's/^\(Name\|GenericName\|Comment\|Keywords\)=.*/\1/p' "$desktop"); do
    if [ "$key" != Name ] && ! grep -q "^$key\[pl\]=" "$desktop"; then
        echo "$desktop: $key has no $key[pl]" >&2
        status=1
    fi
done
# The AppStream metadata: as many Polish summaries and paragraphs as there are
# untranslated ones.
metainfo=packaging/org.example.konsola.metainfo.xml
python3 - "$metainfo" <<'EOF' || status=1
import sys
import xml.etree.ElementTree as ET

lang = "{http://www.w3.org/XML/1998/namespace}lang"
root = ET.parse(sys.argv[1]).getroot()
for tag in ("summary", ".//description/p"):
    texts = root.findall(tag)
    plain = [t for t in texts if t.get(lang) is None]
    polish = [t for t in texts if t.get(lang) == "pl"]
    if len(plain) != len(polish):
        print(f"{sys.argv[1]}: {len(plain)} {tag.split('/')[-1]} but {len(polish)} "
              'with xml:lang="pl"', file=sys.stderr)
        sys.exit(1)
EOF
[ $status -eq 0 ] && echo "translations: complete"
exit $status
