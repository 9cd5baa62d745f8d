#!/usr/bin/env bash
# Runs each libFuzzer program of a fuzz build for a while and renews its kept
# corpus: fuzz/run.sh BUILD SECONDS [NAME...]
#   BUILD/fuzz/fuzz_NAME runs SECONDS on a working copy of fuzz/corpus/NAME and
#   fuzz/seeds/NAME; the inputs found are then minimised (-merge=1) into
#   fuzz/corpus/NAME. A crash, a leak or a hang stops with its input in
#   BUILD/fuzz-findings/NAME/; add it to fuzz/seeds/NAME once mended.
# Prints each program's executions, coverage (cov: edges, ft: features) and
# corpus size. Inputs are at most FUZZ_MAX_LEN (512) bytes, which keeps the
# corpus small.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
seconds=$2
shift 2
max_len=${FUZZ_MAX_LEN:-512}
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
    for bin in "$build"/fuzz/fuzz_*; do
        if [ -f "$bin" ] && [ -x "$bin" ]; then
            names+=("${bin##*/fuzz_}")
        fi
    done
fi

# Files the targets make (a settings folder) go to memory when it can.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=${TMPDIR:-/dev/shm}
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/tools/sanitizers/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for name in "${names[@]}"; do
    bin=$build/fuzz/fuzz_$name
    corpus=$here/fuzz/corpus/$name
    seeds=$here/fuzz/seeds/$name
    findings=$build/fuzz-findings/$name
    mkdir -p "$corpus" "$seeds" "$findings" "$work/$name/found" "$work/$name/merged"
    log=$build/fuzz-findings/$name.log
    echo "== $name: $seconds s"
    if ! "$bin" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$work/$name/found" "$corpus" "$seeds" >"$log" 2>&1; then
        echo "$name: finding in $findings (log $log)"
        grep -E '^(==[0-9]+==ERROR|SUMMARY|.*check failed)' "$log" | head -5 || true
        status=1
        continue
    fi
    grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1
    grep -E '^stat::number_of_executed_units' "$log" || true
    "$bin" -merge=1 -max_len="$max_len" "$work/$name/merged" "$corpus" "$work/$name/found" \
        >"$work/$name/merge.log" 2>&1
    grep -E 'MERGE-OUTER: [0-9]+ new files' "$work/$name/merge.log" || true
    rm -f "$corpus"/*
    cp "$work/$name/merged"/* "$corpus"/ 2>/dev/null || true
    echo "$name: corpus $(find "$corpus" -type f | wc -l) files, $(cat "$corpus"/* 2>/dev/null | wc -c) bytes"
done
exit $status
