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
# A sanitizer build on a busy two-core machine can take well over 20 s.
for _ in $(seq 1 600); do
    if xwininfo -root -tree | grep -q '"Pellox"'; then
        echo "main window \"Pellox\" is shown"
        exit 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the application exited before showing its window"
        exit 1
    fi
    sleep 0.1
done
echo "no window titled \"Pellox\" within 60 s"
exit 1
