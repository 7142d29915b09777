#!/usr/bin/env bash
# Configures the project into a throwaway build folder and passes when the
# configure stops (a non-zero exit) with a message matching PATTERN (an
# extended regular expression).
#   configure-stops.sh CMAKE SOURCE_DIR PATTERN [CMAKE_ARGUMENT...]
set -euo pipefail
cmake=$1
source_dir=$2
pattern=$3
shift 3
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
if output=$("$cmake" -S "$source_dir" -B "$build" -G Ninja "$@" 2>&1); then
    echo "the configure went through; it should have stopped with: $pattern"
    exit 1
fi
# CMake wraps its messages at spaces: match them as one line.
flat=$(tr -s ' \n' '  ' <<<"$output")
if ! grep -Eq -- "$pattern" <<<"$flat"; then
    printf '%s\n' "$output"
    echo "the configure stopped, but without: $pattern"
    exit 1
fi
echo "the configure stopped with: $(grep -Eo -- "$pattern" <<<"$flat" | head -1)"
