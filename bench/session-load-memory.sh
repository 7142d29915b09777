#!/usr/bin/env bash
# Loading one large session, whole process against whole process: our
# FileStore::load, Qt's QJsonDocument::fromJson of the same file (and Qt's
# tree decoded into our records) and Node's JSON.parse, each in its own
# process, in one run. Memory is bytes above each process's state just
# before its first load; times are medians of RUNS warm loads.
#
#   cmake --preset release -DPELLOX_BUILD_BENCH=ON
#   cmake --build --preset release -j 3 --target SessionLoadMemoryBench
#   bench/session-load-memory.sh [build/release/bench] [MB] [RUNS]
set -euo pipefail

bench_dir=$(cd "${1:-build/release/bench}" && pwd)
mb=${2:-10}
runs=${3:-7}
source_dir=$(cd "$(dirname "$0")" && pwd)
program="$bench_dir/SessionLoadMemoryBench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

prepared=$("$program" prepare "$work" "$mb")
field() { python3 -c 'import json, sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$1" "$2"; }
stored=$(field "$prepared" stored)
id=$(field "$prepared" id)

{
    echo "$prepared"
    "$program" ours "$work/store" "$id" "$runs"
    "$program" qt "$stored" "$runs"
    "$program" qt-records "$stored" "$runs"
    node "$source_dir/json/json_node.js" "$stored" "$runs"
    node --expose-gc "$source_dir/json/json_node.js" "$stored" --memory | sed 's/"node-parse"/"node-memory"/'
} > "$work/lines"

python3 - "$work/lines" "$runs" <<'PY'
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
runs = sys.argv[2]
by = {l["mode"]: l for l in lines}
prep = by.pop("prepare")
node, node_mem = by.pop("node-parse"), by.pop("node-memory")
mib = lambda b: "%.1f" % (b / 1048576)
print("Session file: %.1f MB stored, %d messages\n" % (prep["bytes"] / 1e6, prep["messages"]))
print("| load | median ms (min-max) | peak MiB | held MiB: resident / allocated | after the result is gone: resident / allocated | after %s more loads |" % runs)
print("|---|---|---|---|---|---|")
for mode, l in by.items():
    print("| %s | %.1f (%.1f-%.1f) | %s | %s / %s | %s / %s | %s / %s |" % (
        mode, l["ms"], l["ms_min"], l["ms_max"], mib(l["peak"]), mib(l["held_rss"]), mib(l["held_allocated"]),
        mib(l["between_rss"]), mib(l["between_allocated"]), mib(l["after_runs_rss"]), mib(l["after_runs_allocated"])))
print("| Node JSON.parse (text in memory) | %.1f (%.1f-%.1f) | %s | %s / heap %s | | |" % (
    node["ms"], node["ms_min"], node["ms_max"], mib(node_mem["peak_rss_delta"]), mib(node_mem["held_rss_delta"]),
    mib(node_mem["held_heap"])))
PY
echo
echo "Reproduce: cmake --preset release -DPELLOX_BUILD_BENCH=ON && cmake --build --preset release -j 3" \
    "--target SessionLoadMemoryBench && bench/session-load-memory.sh ${1:-build/release/bench} $mb $runs"
