#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything and runs every test under a
# virtual display with a D-Bus session, a notification daemon and a tray host.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Debug} >/dev/null
cmake --build "$BUILD_DIR" -j2
exec xvfb-run -a -s "-screen 0 1280x1024x24" \
  dbus-run-session -- bash scripts/test-session.sh "$BUILD_DIR" "$@"
