#!/usr/bin/env bash
# Runs the scrape test: Debian's Prometheus server on loopback scraping two
# tellurivaned instances. Needs root (a network namespace) and the server
# (scripts/install-deps.sh prometheus). Kept out of scripts/test.sh: it takes
# about a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh prometheus
cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build -j2 --target tellurivaned
ctest --test-dir build -L '^prometheus$' --output-on-failure
