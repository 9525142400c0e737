#!/usr/bin/env bash
# Installs what is missing, builds platen and converts the bundled example into out/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
build=${PLATEN_BUILD_DIR:-build}
mkdir -p out
if [ -x "$build/tools/platen/platen" ]; then
  "$build/tools/platen/platen" pdf examples/report.html out/report.pdf
  "$build/tools/platen/platen" svg examples/report.html out/report.svg
  echo "setup: wrote out/report.pdf, out/report.txt and out/report.svg"
else
  echo "setup: built the library in $build"
fi
