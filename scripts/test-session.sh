#!/usr/bin/env bash
# Runs inside xvfb-run and dbus-run-session: starts the notification daemon and
# the tray host that GUI tests expect, runs ctest, then stops them again.
set -uo pipefail
BUILD_DIR=$1; shift
pids=()
if command -v dunst >/dev/null 2>&1; then
  dunst >/dev/null 2>&1 & pids+=($!)
fi
if command -v trayer >/dev/null 2>&1; then
  trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 & pids+=($!)
fi
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; }
trap cleanup EXIT
sleep 0.5
cd "$BUILD_DIR"
# The package test (label "package") is slow and installs on this machine: only
# scripts/test-package.sh asks for it. The browser test (label "browser") starts
# chromium and is run on its own (see the README).
# The Prometheus scrape test (label "prometheus") is slow too:
# scripts/test-prometheus.sh runs it.
labels=(-LE '^(package|browser|prometheus)$')
if [ "${TV_PACKAGE_TESTS:-0}" = 1 ]; then labels=(-L '^package$'); fi
ctest --output-on-failure -j2 "${labels[@]}" "$@"
