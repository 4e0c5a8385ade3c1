#!/usr/bin/env bash
# Builds the Debian package of Tellurivane from this checkout.
#
#   scripts/package.sh [OUTPUT_DIR]        (default: dist/)
#
# An optimised build with Debian's hardening flags in build-package/ (or
# $PACKAGE_BUILD_DIR), installed with prefix /usr into a staging root; the
# programs stripped, man pages and changelog compressed as Debian wants them;
# the dependencies computed from the programs by dpkg-shlibdeps; the result
# checked by lintian, whose errors fail the build. Prints the package's path
# on its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh --package

out=${1:-dist}
mkdir -p "$out"
out=$(cd "$out" && pwd)
build=${PACKAGE_BUILD_DIR:-build-package}

version=$(sed -n 's/^project(Tellurivane VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
[ -n "$version" ] || { echo "package: no version in CMakeLists.txt" >&2; exit 1; }
changelog_version=$(sed -n '1s/^tellurivane (\([^)]*\)).*/\1/p' resources/debian/changelog)
if [ "$changelog_version" != "$version" ]; then
  echo "package: resources/debian/changelog starts with $changelog_version, the build is $version" >&2
  exit 1
fi

# Debian's compiler and linker flags, with every hardening feature.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DTV_BUILD_TESTS=OFF -DTV_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$cflags" -DCMAKE_C_FLAGS="$cflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" -j2 --target tellurivane tellurivane-check tellurivaned

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Staged where dpkg-shlibdeps expects a package's files: debian/<package>/.
stage="$work/src/debian/tellurivane"
DESTDIR="$stage" cmake --install "$build" >/dev/null

# Programs without symbols, man pages and changelog compressed, plain modes.
for exe in "$stage"/usr/bin/*; do
  strip --remove-section=.comment --remove-section=.note --strip-unneeded "$exe"
done
gzip -9n "$stage"/usr/share/man/man1/*.1
doc="$stage/usr/share/doc/tellurivane"
install -d "$doc"
install -m 0644 resources/debian/copyright "$doc/copyright"
gzip -9nc resources/debian/changelog > "$doc/changelog.gz"
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage"/usr/bin/*

# dpkg-shlibdeps reads debian/control of the directory it runs in.
printf 'Source: tellurivane\n\nPackage: tellurivane\nArchitecture: any\n' > "$work/src/debian/control"
depends=$(cd "$work/src" && dpkg-shlibdeps -O debian/tellurivane/usr/bin/* | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "package: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

install -d "$stage/DEBIAN"
# usr/ and, for the system's systemd unit, lib/.
(cd "$stage" && find usr $( [ -d lib ] && echo lib ) -type f -print0 | sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/md5sums"
size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@INSTALLED_SIZE@/$size/" \
    -e "s/@DEPENDS@/$depends/" resources/debian/control.in > "$stage/DEBIAN/control"

deb="$out/tellurivane_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null

if command -v lintian >/dev/null 2>&1; then
  # Errors fail the package; warnings and notes are shown.
  lintian --fail-on error --tag-display-limit 0 "$deb" >&2
fi
echo "package: $(du -k "$deb" | cut -f1) KiB, installed $size KiB" >&2
echo "$deb"
