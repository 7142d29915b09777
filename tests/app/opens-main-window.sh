#!/usr/bin/env bash
# Starts the application and waits for its main window to appear on the display.
set -euo pipefail
app=$1
if [ -z "${DISPLAY:-}" ]; then
    echo "no display: run inside scripts/test-env.sh"
    exit 77
fi
"$app" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
# Generous: a sanitizer build on a busy two-core machine starts slowly.
for _ in $(seq 1 600); do
    # grep reads the whole list: with -q it would stop at the first match, and
    # xwininfo's SIGPIPE would fail the pipeline under pipefail.
    if xwininfo -root -tree | grep '"pellox"' >/dev/null; then
        echo "main window \"pellox\" is shown"
        exit 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the application exited before showing its window"
        exit 1
    fi
    sleep 0.1
done
echo "no window titled \"pellox\" within 60 s"
exit 1
