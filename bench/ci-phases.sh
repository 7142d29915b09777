#!/usr/bin/env bash
# Times each step of `make test` (what .ci/run calls) on a fresh clone of one
# revision, pinned to a set of cores, with or without the compiler cache:
#   bench/ci-phases.sh [REV] [CORES] [cache|nocache]
#   bench/ci-phases.sh HEAD 0,1 nocache     # CI on a two-core machine, cold
# Prints one line per step and the total, in seconds of wall time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
rev=${1:-HEAD}
cores=${2:-0,1}
cache=${3:-nocache}

clone=$(mktemp -d "${TMPDIR:-/tmp}/pellox-ci-phases-XXXXXX")
# A clone is readable by all, as one in a home folder is: tests run some programs
# as an unprivileged user, who must reach the build's helpers.
chmod 755 "$clone"
git clone -q "$here" "$clone"
git -C "$clone" checkout -q "$(git -C "$here" rev-parse "$rev")"
cd "$clone"
# npm packages are part of the install step, as on a fresh clone.

if [ "$cache" = nocache ]; then export CCACHE_DISABLE=1; fi
export CI=true

total=0
status=0
n=0
while IFS= read -r step; do
    [ -n "$step" ] || continue
    start=$(date +%s.%N)
    if ! taskset -c "$cores" bash -c "$step" >"$clone/step-$n.log" 2>&1; then
        status=1
    fi
    end=$(date +%s.%N)
    seconds=$(echo "$end - $start" | bc)
    total=$(echo "$total + $seconds" | bc)
    printf '%8.1f s  %s%s\n' "$seconds" "$step" "$([ $status -eq 0 ] || echo '  (failed)')"
    n=$((n + 1))
    [ $status -eq 0 ] || break
done < <(make -n test | grep -v '^#')
printf '%8.1f s  total (cores %s, %s, revision %s)\n' "$total" "$cores" "$cache" "$(git rev-parse --short HEAD)"
echo "logs in $clone"
exit $status
