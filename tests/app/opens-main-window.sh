#!/usr/bin/env bash
# Starts the application and waits for its main window to appear on the
# display, with nothing printed on standard error; then starts it a second
# time on the same data folder, which must hand over to the first and exit 0,
# leaving the first running with its one main window.
set -euo pipefail
app=$1
if [ -z "${DISPLAY:-}" ]; then
    echo "no display: run inside scripts/test-env.sh"
    exit 77
fi
scratch=$(mktemp -d)
"$app" 2>"$scratch/first.err" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$scratch"' EXIT

# Main windows carry the title and the class "pellox" (Qt's 1×1 client leader
# window is titled "pellox" too, but has no class). grep reads the whole list:
# with -q it would stop at the first match, and xwininfo's SIGPIPE would fail
# the pipeline under pipefail.
main_windows() {
    xwininfo -root -tree | grep -c '"pellox": ("pellox"' || true
}

shown=0
# Generous: a sanitizer build on a busy two-core machine starts slowly.
for _ in $(seq 1 600); do
    if [ "$(main_windows)" -ge 1 ]; then
        shown=1
        break
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the application exited before showing its window"
        exit 1
    fi
    sleep 0.1
done
if [ "$shown" != 1 ]; then
    echo "no window titled \"pellox\" within 60 s"
    exit 1
fi
echo "main window \"pellox\" is shown"

set +e
timeout 60 "$app" 2>"$scratch/second.err"
second=$?
set -e
if [ "$second" != 0 ]; then
    echo "the second start exited with $second, not 0"
    exit 1
fi
if ! kill -0 "$pid" 2>/dev/null; then
    echo "the first instance ended when the second started"
    exit 1
fi
windows=$(main_windows)
if [ "$windows" != 1 ]; then
    echo "$windows main windows after the second start, not 1"
    exit 1
fi
echo "the second start handed over to the first, which keeps its one window"

for run in first second; do
    if [ -s "$scratch/$run.err" ]; then
        echo "the $run start printed on standard error:"
        cat "$scratch/$run.err"
        exit 1
    fi
done
echo "nothing on standard error"
