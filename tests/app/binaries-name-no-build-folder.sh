#!/usr/bin/env bash
# The binaries a package ships name no folder of the machine that built them:
# neither the source nor the build folder appears among their strings, in
# 8-bit or in UTF-16 (the encoding of Qt's string literals).
#   binaries-name-no-build-folder.sh SOURCE_DIR BUILD_DIR BINARY...
set -euo pipefail
source_dir=$1
build_dir=$2
shift 2
found=0
for binary in "$@"; do
    if [ ! -f "$binary" ]; then
        echo "missing: $binary"
        found=1
        continue
    fi
    for encoding in s l; do
        if hits=$(strings -a -e "$encoding" "$binary" | grep -F -e "$source_dir" -e "$build_dir"); then
            echo "$binary names the build machine's folders:"
            printf '  %s\n' $hits
            found=1
        fi
    done
done
if [ "$found" = 0 ]; then
    echo "no build or source folder in: $*"
fi
exit "$found"
