#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test Tellurivane.
# Idempotent: packages already present are left alone, nothing is removed.
#   scripts/install-deps.sh              build, run and test
#   scripts/install-deps.sh --package    also what building and trying the
#                                        Debian package needs (scripts/package.sh)
#   scripts/install-deps.sh sanitizers   also clang with its sanitizer and
#                                        libFuzzer runtimes, for scripts/fuzz.sh
#                                        and scripts/sanitize.sh
#   scripts/install-deps.sh bench        also the tools the benchmarks measure
#                                        against (fping)
#   scripts/install-deps.sh browser      also the browser that draws the HTML
#                                        report in its test (chromium)
#   scripts/install-deps.sh prometheus   also the Prometheus server that the
#                                        scrape test runs (scripts/test-prometheus.sh)
set -euo pipefail

PACKAGES=(
  cmake make g++ pkg-config
  libwxgtk3.2-dev libgtk-3-dev nlohmann-json3-dev libsqlite3-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libc-ares-dev
  xvfb xauth dbus dbus-x11 dunst trayer
  iproute2 nftables iputils-ping curl openssl procps
  fonts-dejavu-core imagemagick
  libayatana-appindicator3-dev libcanberra-dev libcanberra-pulse libcurl4-openssl-dev
  xfce4-panel pulseaudio pulseaudio-utils
  desktop-file-utils appstream groff-base
  python3-prometheus-client
)
for extra in "$@"; do
  case "$extra" in
    --package) PACKAGES+=(dpkg-dev lintian binutils libgtk-3-bin x11-utils man-db systemd) ;;
    sanitizers) PACKAGES+=(clang-16 libclang-rt-16-dev llvm-16) ;;
    bench) PACKAGES+=(fping) ;;
    browser) PACKAGES+=(chromium) ;;
    prometheus) PACKAGES+=(prometheus) ;;
    *) echo "install-deps.sh: unknown option '$extra' (--package, sanitizers, bench, browser, prometheus)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO=(sudo)
  else
    echo "install-deps: these Debian packages are missing: ${missing[*]}" >&2
    echo "install-deps: installing them needs root; run this script as root or install sudo." >&2
    exit 1
  fi
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
