#!/usr/bin/env bash
# Runs a command the way tests need it: a temporary HOME and XDG folders, a
# private D-Bus session with an unlocked keyring (Secret Service), and an Xvfb
# display with an EWMH window manager (openbox) and the accessibility bus
# (started by D-Bus activation). Nothing of the user's own data is touched.
#   scripts/test-env.sh ctest --preset dev
set -euo pipefail

if [ "$#" -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGS...]" >&2
    exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pellox-test-env-XXXXXX")
cleanup() { rm -rf "$scratch"; }
trap cleanup EXIT

export HOME="$scratch/home"
export XDG_DATA_HOME="$scratch/data"
export XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache"
export XDG_STATE_HOME="$scratch/state"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export PELLOX_TEST_ENV=1
# Builds keep using the real compiler cache even though HOME moved.
export CCACHE_DIR="${CCACHE_DIR:-${REAL_HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}/.cache/ccache}"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
# Qt applications expose their controls on the accessibility bus only when
# asked; the tests read them the way an assistive technology would.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# GTK must not skip the accessibility bridge.
unset NO_AT_BRIDGE

inner=$(cat <<'INNER'
set -euo pipefail
# Any password unlocks (and on first use creates) the throw-away login keyring.
eval "$(printf 'pellox-test' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
export GNOME_KEYRING_CONTROL
# A window manager gives the display the EWMH window list, focus and an active
# window, which desktop control reads. It dies with the display. Started from
# a subshell so that it is no child of the command below: tests that wait for
# their own child processes to end must not wait for it.
if command -v openbox >/dev/null 2>&1 && [ -n "${DISPLAY:-}" ]; then
    (openbox --sm-disable >/dev/null 2>&1 &)
    for _ in $(seq 1 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.05
    done
fi
exec "$@"
INNER
)

exec xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -nolisten tcp" \
    dbus-run-session -- bash -c "$inner" pellox-test-env "$@"
