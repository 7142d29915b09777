#!/usr/bin/env bash
# Installs the build into a fresh prefix, as a packager does, and checks what
# landed there: the installed application finds its helpers inside the prefix
# (never in the build tree) and runs a command through the reaper; the desktop
# entry and the AppStream metainfo validate; the icon and the licences are
# where desktops and packages look for them.
#   install-into-prefix.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build_dir=$2
prefix=$(realpath "$(mktemp -d)")
log=$(mktemp)
trap 'rm -rf "$prefix" "$log"' EXIT
app_id=co.brennwick.pellox

if ! "$cmake" --install "$build_dir" --prefix "$prefix" >"$log" 2>&1; then
    cat "$log"
    exit 1
fi

failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

for file in bin/pellox share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml \
    share/icons/hicolor/scalable/apps/$app_id.svg share/icons/hicolor/256x256/apps/$app_id.png; do
    [ -f "$prefix/$file" ] || fail "$file was not installed"
done
# Each bundled asset's licence, and the icon set's note.
for name in plotly.js-dist-min marked tabler-icons; do
    compgen -G "$prefix/share/doc/pellox/$name*" >/dev/null || fail "no licence of $name in share/doc/pellox"
done

# Headless, without the test environment's hints: only the program's own folder counts.
if report=$(env -u PELLOX_TEST_REAPER -u PELLOX_TEST_APP_WEBENGINE_MODULE \
    "$prefix/bin/pellox" --check-install 2>&1); then :; else
    fail "the installed application's check failed: $report"
fi
echo "$report"
for helper in "reaper" "web engine module"; do
    path=$(printf '%s\n' "$report" | sed -n "s/^$helper: //p")
    case "$path" in
    "$prefix"/*) ;;
    *) fail "the $helper resolves outside the prefix: ${path:-nothing}" ;;
    esac
done
printf '%s\n' "$report" | grep -qx "command through the reaper: ran" || fail "no command ran through the reaper"

# The installed application starts and shows its main window, as from a menu.
if [ -n "${DISPLAY:-}" ]; then
    env -u PELLOX_TEST_REAPER -u PELLOX_TEST_APP_WEBENGINE_MODULE \
        "$(dirname "$0")/opens-main-window.sh" "$prefix/bin/pellox" || fail "the installed application did not show its window"
fi

desktop-file-validate "$prefix/share/applications/$app_id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/$app_id.metainfo.xml" || fail "appstreamcli validate"
# The metainfo names the desktop entry that is installed beside it.
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$prefix/share/metainfo/$app_id.metainfo.xml" ||
    fail "the metainfo does not launch $app_id.desktop"

[ "$failed" = 0 ] && echo "installed into $prefix: all checks passed"
exit "$failed"
