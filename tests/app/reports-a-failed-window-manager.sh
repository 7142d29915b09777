#!/usr/bin/env bash
# The test environment ($1) does not run its command on a desktop whose window
# manager never took the screen: it ends the run, with the window manager's
# own words, instead of leaving the tests to wait for windows in vain.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
PATH="$here/failing-window-manager:$PATH" "$1" touch "$scratch/ran" 2>"$scratch/err"
status=$?
cat "$scratch/err"
if [ "$status" -eq 0 ] || [ -e "$scratch/ran" ]; then
    echo "FAIL: the command ran (status $status)"
    exit 1
fi
grep -q 'the window manager did not take the screen' "$scratch/err" \
    && grep -q 'another window manager is already running' "$scratch/err" \
    || { echo "FAIL: no word of the window manager"; exit 1; }
echo "PASS"
