#!/usr/bin/env bash
# Configures the project from a copy of the source that has no node_modules,
# with the web assets in a folder of their own laid out as node_modules is
# (PELLOX_WEB_ASSETS_DIR), as a package builds without a network, and checks
# that the resources, the icon copies and the installed licences come from
# that folder and nothing names a node_modules.
#   configure-with-web-assets.sh CMAKE CXX_COMPILER SOURCE_DIR NODE_MODULES
set -euo pipefail
cmake=$1
compiler=$2
source_dir=$3
node_modules=$4
scratch=$(realpath "$(mktemp -d)")
trap 'rm -rf "$scratch"' EXIT

# The source without node_modules (or any build folder): links to the rest.
mkdir "$scratch/src"
for entry in "$source_dir"/* "$source_dir"/.[!.]*; do
    case "$(basename "$entry")" in
    node_modules | build | Testing | .git) ;;
    *) ln -s "$entry" "$scratch/src/" ;;
    esac
done

# The asset folder: the two scripts, the icons the map names, the licences.
assets=$scratch/web-assets
for file in plotly.js-dist-min/plotly.min.js plotly.js-dist-min/LICENSE marked/marked.min.js marked/LICENSE.md \
    @tabler/icons/LICENSE; do
    mkdir -p "$assets/$(dirname "$file")"
    cp "$node_modules/$file" "$assets/$file"
done
grep -v '^#' "$source_dir/resources/icons/symbols.map" | awk 'NF == 2 { print $2 }' | sort -u |
    while read -r icon; do
        mkdir -p "$assets/@tabler/icons/icons/$(dirname "$icon")"
        cp "$node_modules/@tabler/icons/icons/$icon.svg" "$assets/@tabler/icons/icons/$icon.svg"
    done

build=$scratch/build
if ! "$cmake" -S "$scratch/src" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" \
    -DPELLOX_BUILD_TESTS=OFF -DPELLOX_WEB_ASSETS_DIR="$assets" >"$scratch/configure.log" 2>&1; then
    cat "$scratch/configure.log"
    echo "the configure with PELLOX_WEB_ASSETS_DIR failed"
    exit 1
fi

failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
for entry in "$build/.rcc/web_assets.qrc:$assets/plotly.js-dist-min/plotly.min.js" \
    "$build/.rcc/web_assets.qrc:$assets/marked/marked.min.js" \
    "$build/build.ninja:$assets/@tabler/icons/icons/" \
    "$build/cmake_install.cmake:$assets/marked/LICENSE.md"; do
    file=${entry%%:*}
    expected=${entry#*:}
    grep -qF -- "$expected" "$file" || fail "$(basename "$file") does not name $expected"
done
if hits=$(grep -lF node_modules "$build/build.ninja" "$build/cmake_install.cmake" "$build"/.rcc/*.qrc); then
    fail "these still name a node_modules: $hits"
fi
[ "$failed" = 0 ] && echo "configured from $assets without node_modules"
exit "$failed"
