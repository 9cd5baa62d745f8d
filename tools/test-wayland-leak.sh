#!/usr/bin/env bash
# The leak check of the address-sanitizer build. konsola-leak-probe
# (tools/leak-probe) shows a window through konsola's application object in a
# Wayland session of its own (Weston, headless back end) and loses a block of
# its own while the window shows. Run with the suppressions of
# tools/sanitizers/lsan.supp and the unwinding konsola gets in
# tools/test-wayland.sh (leak_options), LeakSanitizer must report that block
# and nothing else: a suppression that hides leaks of ours fails here, and so
# does a leak of the platform's that the suppressions miss.
# usage: tools/test-wayland-leak.sh PROBE. Exit code 77 (skipped) when Weston
# is not installed (tools/install-deps.sh all installs it).
set -euo pipefail

die() { echo "test-wayland-leak: $*" >&2; exit 1; }
skip() { echo "test-wayland-leak: skipped ($*; tools/install-deps.sh all)"; exit 77; }

here=$(cd "$(dirname "$0")/.." && pwd)
probe=${1:?usage: tools/test-wayland-leak.sh PROBE}
[ -x "$probe" ] || die "$probe is missing (build it in the address-sanitizer build)"
command -v weston >/dev/null || skip "weston is not installed"

source "$here/tools/lib/session.sh"
source "$here/tools/lib/wayland.sh"

make_work konsola-wayland-leak
start_weston "$work" || die "no compositor"

status=0
LSAN_OPTIONS=$(leak_options):print_suppressions=1 timeout 60 "$probe" >"$work/probe.log" 2>&1 ||
    status=$?
report=$(cat "$work/probe.log")
fail() { die "$*; the probe said: $report"; }
[ "$status" -ne 124 ] || fail "the probe's window did not show within 60 s"
[ "$status" -ne 0 ] || fail "the probe ended with 0: its lost block went unreported"
grep -q 'ERROR: LeakSanitizer: detected memory leaks' <<<"$report" ||
    fail "the probe ended with $status, not by LeakSanitizer's report"
grep -q 'Direct leak of 4321 byte(s) in 1 object(s)' <<<"$report" ||
    fail "the report lacks the probe's lost block"
grep -q 'in LoseBlockOnShow' <<<"$report" || fail "the report does not name LoseBlockOnShow"
leaks=$(grep -c 'leak of [0-9]* byte(s)' <<<"$report")
[ "$leaks" -eq 1 ] || fail "the report has $leaks leaks, not only the probe's"
echo "test-wayland-leak: LeakSanitizer reported the probe's own block, and nothing else"
if sed -n '/^Suppressions used:/,/^---/p' <<<"$report" | grep -q 'libEGL_mesa\.so'; then
    echo "test-wayland-leak: Mesa's block was lost on this processor, and suppressed"
fi
