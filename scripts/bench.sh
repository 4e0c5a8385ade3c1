#!/usr/bin/env bash
# Builds an optimised tree and runs the benchmarks named on the command line
# (all of them without arguments).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh bench
BUILD_DIR=${BUILD_DIR:-build-release}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DTV_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j2
cd "$BUILD_DIR/bench"
if [ $# -eq 0 ]; then set -- *_bench; fi
for b in "$@"; do
  echo "== $b"
  case "$b" in
    *_gui_bench) xvfb-run -a -s "-screen 0 1280x1024x24" "./$b" ;;
    *) "./$b" ;;
  esac
done
