#!/usr/bin/env bash
# Installs everything Pellox needs to build, run and test: Debian packages and
# the npm packages of package.json. Idempotent and quick when all is present.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    # toolchain
    build-essential cmake ninja-build ccache pkg-config
    # clang 16 compiles the tree (g++ 12 miscompiles coroutines when optimising),
    # its sanitizer runtimes, lld to link, and llvm-symbolizer for readable
    # sanitizer reports
    clang-16 libclang-rt-16-dev lld-16 llvm-16
    # Qt 6 and friends
    qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-svg-dev qt6-webchannel-dev libgl-dev qcoro-qt6-dev
    # Qt's platform headers: the web engine module turns a window over to
    # OpenGL composition without making its native window again
    qt6-base-private-dev
    # WebP and other codecs for images the generation services send
    qt6-image-formats-plugins
    libsecret-1-dev libarchive-dev libsimdjson-dev
    # the one font question the kit asks fontconfig itself
    libfontconfig-dev
    # tests and benchmarks
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    # the start-up benchmark watches a window's map and first pixels on the X server
    libxdamage-dev
    # the MCP installer tests pack real bundles
    zip
    # the credential proxy's tests call it as a child process would
    curl
    # programs the application and its tests start
    gnome-keyring libsecret-tools dbus dbus-x11 bubblewrap ripgrep zsh git gh xvfb xauth x11-utils diffutils
    # a system tray host for the tray icon's tests, and clicks at the icon's
    # place on the display (the tray panel's and the board canvas's tests)
    trayer xdotool
    python3 python3-nbformat python-nbsphinx-doc
    # the install's checks validate the desktop entry and the AppStream metainfo
    desktop-file-utils appstream
    # the chat template tests render the model's template with Jinja2
    python3-jinja2
    # the private Python environment: its tests create one with pip in it
    python3-venv
    # the on-device engine's tests write a tiny model and its reference logits with numpy
    python3-numpy
    # what the kernel's cells use without a package index (the private
    # environment sees Debian's packages): data frames, figures, charts, SQL files
    python3-pandas python3-matplotlib python3-plotly python3-scipy python3-openpyxl python3-requests
    # desktop control: the accessibility bus, synthetic input, a window manager
    # and the real applications its tests drive
    libatspi2.0-dev at-spi2-core libxtst-dev libxrandr-dev openbox zenity gtk-3-examples mousepad xterm
    # the browser that the browse tools drive (DevTools over a pipe)
    chromium
    # the emoji that rendered outputs and replies use (file and chart headers)
    fonts-noto-color-emoji
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
# Node.js comes with the machine (Node 20 with npm). Debian's separate npm
# package would replace it with an older Node, so only nodejs is ever asked for.
if ! command -v node >/dev/null 2>&1; then
    missing+=(nodejs)
fi

if [ "${#missing[@]}" -gt 0 ]; then
    echo "install-deps: installing ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages, pinned by the committed lock file; re-installed only when it changed.
stamp=node_modules/.pellox-lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
    echo "install-deps: installing npm packages"
    npm ci --no-audit --no-fund --loglevel=error
    cp package-lock.json "$stamp"
fi
