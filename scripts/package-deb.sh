#!/usr/bin/env bash
# Builds platen and makes the Debian package build/platen_<version>_<arch>.deb (library, header,
# command, CMake and pkg-config files, manual page, bash completion), then shows its control data.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
build=${PLATEN_BUILD_DIR:-build}
(cd "$build" && cpack -G DEB)
for package in "$build"/platen_*.deb; do
  dpkg-deb -I "$package"
done
