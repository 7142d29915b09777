#!/usr/bin/env bash
# Starts the application and, once its start has settled (its first paint
# reported and half a second gone), reads which libraries it has mapped: the
# keyring (libsecret, with GIO), archive, accessibility and synthetic-input
# libraries serve features that nothing at start-up needs, and are opened at
# their first use instead (the greeting's key check asks the keyring over
# Qt's own D-Bus).
set -euo pipefail
app=$1
if [ -z "${DISPLAY:-}" ]; then
    echo "no display: run inside scripts/test-env.sh"
    exit 77
fi
scratch=$(mktemp -d)
mkfifo "$scratch/out"
PELLOX_REPORT_FIRST_PAINT=500 "$app" >"$scratch/out" 2>"$scratch/err" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$scratch"' EXIT

settled=0
# Generous: a sanitizer build on a busy two-core machine starts slowly.
while IFS= read -r -t 120 line; do
    case "$line" in
    "settled rss-kb"*)
        settled=1
        break
        ;;
    esac
done <"$scratch/out"
if [ "$settled" != 1 ]; then
    echo "the application reported no settled start"
    cat "$scratch/err"
    exit 1
fi

loaded=$(grep -oE '/[^ ]*/lib(secret-1|gio-2\.0|archive|atspi|Xtst|Xrandr)\.so[^ ]*' "/proc/$pid/maps" | sort -u || true)
if [ -n "$loaded" ]; then
    echo "the settled start has mapped:"
    echo "$loaded"
    exit 1
fi
echo "no keyring, archive, accessibility or synthetic-input library is mapped at start-up"
