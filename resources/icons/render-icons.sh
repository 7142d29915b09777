#!/usr/bin/env bash
# Renders AppIcon.svg into AppIcon-{1024,256,128,48}.png and TrayGlyph.svg into
# TrayGlyph{,@2x}.png with Qt's SVG renderer.
set -euo pipefail
cd "$(dirname "$0")"
tool=$(mktemp -d)
trap 'rm -rf "$tool"' EXIT
clang++-16 -std=c++20 -fPIC render-icons.cpp -o "$tool/render-icons" $(pkg-config --cflags --libs Qt6Svg Qt6Gui)
QT_QPA_PLATFORM=offscreen "$tool/render-icons"
