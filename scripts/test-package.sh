#!/usr/bin/env bash
# Builds the Debian package, installs it on this machine (as root), starts the
# programs from there under a virtual display, and removes it again: the
# ctest label "package", which scripts/test.sh leaves out. Takes a few minutes
# more than the other tests, for the optimised build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --package
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Debug} >/dev/null
export TV_PACKAGE_TESTS=1
exec xvfb-run -a -s "-screen 0 1280x1024x24" \
  dbus-run-session -- bash scripts/test-session.sh "$BUILD_DIR" --verbose "$@"
