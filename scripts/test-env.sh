#!/usr/bin/env bash
# Runs a command the way tests need it: a temporary HOME and XDG folders, a
# private D-Bus session with an unlocked keyring (Secret Service), and an Xvfb
# display with an EWMH window manager (openbox) and the accessibility bus
# (started by D-Bus activation). Nothing of the user's own data is touched.
#   scripts/test-env.sh ctest --preset dev
# Each run has a display and a bus of its own, so runs may nest and run side
# by side: the tests that drive a display each run through this script too.
set -euo pipefail

if [ "$#" -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGS...]" >&2
    exit 2
fi

# Listing a test program's tests needs no desktop of its own; the list is
# read at every ctest run, once per program.
if [ "${PELLOX_TEST_ENV:-}" = 1 ] && [ -n "${DISPLAY:-}" ] && [ "${2:-}" = --gtest_list_tests ]; then
    exec "$@"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pellox-test-env-XXXXXX")
xvfb=
cleanup() {
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

export HOME="$scratch/home"
export XDG_DATA_HOME="$scratch/data"
export XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache"
export XDG_STATE_HOME="$scratch/state"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export PELLOX_TEST_ENV=1
# Tests that share this environment's keyring take turns on its items through
# this lock (tests/support/KeyringLock.h); other environments have keyrings,
# and locks, of their own.
export PELLOX_TEST_KEYRING_LOCK="$scratch/keyring.lock"
# Builds keep using the real compiler cache even though HOME moved.
export CCACHE_DIR="${CCACHE_DIR:-${REAL_HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}/.cache/ccache}"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL XAUTHORITY
# Qt applications expose their controls on the accessibility bus only when
# asked; the tests read them the way an assistive technology would.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# GTK must not skip the accessibility bridge.
unset NO_AT_BRIDGE

# The display: Xvfb picks the first free number itself and writes it once it
# accepts clients, so runs started at the same moment never race for one. It
# admits only clients with its cookie (the server reads every cookie of its
# file, whatever display an entry names; a client looks up its display's).
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
xauth -q -f "$scratch/server.xauth" add :0 . "$cookie" 2>/dev/null
Xvfb -displayfd 3 -auth "$scratch/server.xauth" -screen 0 1280x1024x24 -nolisten tcp \
    3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb=$!
for _ in $(seq 1 600); do
    [ -s "$scratch/display" ] && break
    if ! kill -0 "$xvfb" 2>/dev/null; then
        echo "test-env: Xvfb did not start:" >&2
        cat "$scratch/xvfb.log" >&2
        exit 1
    fi
    sleep 0.05
done
if [ ! -s "$scratch/display" ]; then
    echo "test-env: Xvfb gave no display within 30 s" >&2
    exit 1
fi
export DISPLAY=":$(head -n 1 "$scratch/display")"
export XAUTHORITY="$scratch/xauthority"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie" 2>/dev/null

# The session bus has a configuration of its own: it offers for activation
# only what the tests rely on (the accessibility bus) and nothing the machine
# has installed in /usr/share/dbus-1/services, so a notification daemon,
# portals or a tray watcher on a developer's desktop never take a name that
# a test's own stand-in is to own.
mkdir -p "$scratch/bus/services"
cat >"$scratch/bus/services/org.a11y.Bus.service" <<'SERVICE'
[D-BUS Service]
Name=org.a11y.Bus
Exec=/usr/libexec/at-spi-bus-launcher
SERVICE
cat >"$scratch/bus/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$scratch/bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$scratch/bus/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <!-- The standard session bus's limits: as good as none. -->
  <limit name="max_incoming_bytes">1000000000</limit>
  <limit name="max_incoming_unix_fds">250000000</limit>
  <limit name="max_outgoing_bytes">1000000000</limit>
  <limit name="max_outgoing_unix_fds">250000000</limit>
  <limit name="max_message_size">1000000000</limit>
  <limit name="service_start_timeout">120000</limit>
  <limit name="auth_timeout">240000</limit>
  <limit name="pending_fd_timeout">150000</limit>
  <limit name="max_completed_connections">100000</limit>
  <limit name="max_incomplete_connections">10000</limit>
  <limit name="max_connections_per_user">100000</limit>
  <limit name="max_pending_service_starts">10000</limit>
  <limit name="max_names_per_connection">50000</limit>
  <limit name="max_match_rules_per_connection">50000</limit>
  <limit name="max_replies_per_connection">50000</limit>
</busconfig>
CONF

inner=$(cat <<'INNER'
set -euo pipefail
# Any password unlocks (and on first use creates) the throw-away login keyring.
eval "$(printf 'pellox-test' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
export GNOME_KEYRING_CONTROL
# The keyring daemon left the process tree and does not always notice its bus
# going away: it is ended with the run, however the run ends.
end_keyring() {
    local keyring
    keyring=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null | awk '{ print $2 }') || true
    if [ -n "$keyring" ]; then
        kill "$keyring" 2>/dev/null || true
    fi
}
trap end_keyring EXIT
# A window manager gives the display the EWMH window list, focus and an active
# window, which desktop control reads. It dies with the display. Started from
# a subshell so that it is no child of the command below: tests that wait for
# their own child processes to end must not wait for it.
# The desktop is ready once the window manager has taken the screen (its
# check window is on the root): until then no window is listed, focused or
# active, which is what the tests read. On a loaded machine that may take
# long: the wait scales as the tests' own do, and a window manager that never
# takes the screen ends the run with its own words.
scale=${PELLOX_TEST_TIMEOUT_SCALE:-}
if ! [[ $scale =~ ^[0-9]+([.][0-9]*)?$ ]]; then
    if [ "${CI:-}" = true ]; then scale=4; else scale=1; fi
fi
limit=$(awk -v s="$scale" 'BEGIN { printf "%d", 60 * s + 0.5 }')
if command -v openbox >/dev/null 2>&1; then
    # A start that ends at once (it could not open the display, seen once in
    # a loaded run) is tried again, twice.
    tries=0
    (openbox --sm-disable >"$XDG_RUNTIME_DIR/openbox.log" 2>&1 & echo $! >"$XDG_RUNTIME_DIR/openbox.pid")
    started=$SECONDS
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
        why=
        if ! kill -0 "$(cat "$XDG_RUNTIME_DIR/openbox.pid")" 2>/dev/null; then
            if [ "$tries" -lt 2 ]; then
                tries=$((tries + 1))
                sleep 0.2
                (openbox --sm-disable >"$XDG_RUNTIME_DIR/openbox.log" 2>&1 & echo $! >"$XDG_RUNTIME_DIR/openbox.pid")
                continue
            fi
            why="it ended"
        elif [ $((SECONDS - started)) -ge "$limit" ]; then
            why="within $limit s"
        fi
        if [ -n "$why" ]; then
            echo "test-env: the window manager did not take the screen ($why):" >&2
            cat "$XDG_RUNTIME_DIR/openbox.log" >&2
            exit 1
        fi
        sleep 0.05
    done
fi
# The keyring daemon answers --unlock before its login collection is offered
# on the bus; with many environments starting at once a test's first keyring
# call came before it. The command starts once the default alias names a
# collection.
started=$SECONDS
until dbus-send --session --print-reply=literal --dest=org.freedesktop.secrets /org/freedesktop/secrets \
    org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null | grep -q '/collection/'; do
    if [ $((SECONDS - started)) -ge "$limit" ]; then
        echo "test-env: the keyring offered no default collection within $limit s" >&2
        exit 1
    fi
    sleep 0.05
done
status=0
"$@" || status=$?
exit "$status"
INNER
)

# Not exec'd: the display is ended once the command is done.
status=0
dbus-run-session --config-file="$scratch/bus/session.conf" -- bash -c "$inner" pellox-test-env "$@" || status=$?
exit "$status"
