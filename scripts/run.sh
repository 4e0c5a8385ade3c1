#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Tellurivane and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "tellurivane: no display: set DISPLAY (or WAYLAND_DISPLAY) to a running X or Wayland session." >&2
  echo "tellurivane: to try it without a desktop: xvfb-run -a scripts/run.sh" >&2
  exit 1
fi
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Debug} >/dev/null
cmake --build "$BUILD_DIR" -j2 --target tellurivane tellurivane-check
exec "$BUILD_DIR/bin/tellurivane"
