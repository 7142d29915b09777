#!/usr/bin/env bash
# Whole process against whole process: linediff-cli (our diff, reading both
# files and printing the counts) against GNU `diff --minimal`, with `true` for
# the start of a process that does nothing, timed by hyperfine in one run on
# the inputs LineDiffBench generates.
#
#   cmake --preset release -DPELLOX_BUILD_BENCH=ON
#   cmake --build --preset release -j 3 --target LineDiffBench linediff-cli
#   bench/linediff-processes.sh build/release/bench
set -euo pipefail

bench_dir=$(cd "${1:-build/release/bench}" && pwd)
command -v hyperfine >/dev/null || { echo "hyperfine is needed (apt-get install hyperfine)" >&2; exit 1; }

inputs=$(mktemp -d)
trap 'rm -rf "$inputs"' EXIT
"$bench_dir/LineDiffBench" --write-inputs "$inputs"

for name in 10k-20-edits 4000x4000-disjoint; do
    before="$inputs/$name.before"
    after="$inputs/$name.after"
    echo "== $name: linediff-cli says $("$bench_dir/linediff-cli" "$before" "$after" || true)," \
        "diff --minimal marks $(diff --minimal "$before" "$after" | grep -c '^[<>]' || true) lines"
    # -N: no shell in between; -i: both diffs exit 1 when the files differ.
    hyperfine -N -i --warmup 20 --min-runs 100 \
        -n linediff-cli "$bench_dir/linediff-cli $before $after" \
        -n "diff --minimal" "diff --minimal $before $after" \
        -n true "true"
done
