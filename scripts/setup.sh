#!/usr/bin/env bash
# Installs what is missing, builds platen, installs it under $PLATEN_PREFIX (default ~/.local, so no
# root is needed) and converts the bundled example into out/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
build=${PLATEN_BUILD_DIR:-build}
prefix=${PLATEN_PREFIX:-$HOME/.local}
cmake --install "$build" --prefix "$prefix" >/dev/null
echo "setup: installed the platen command in $prefix/bin and the library in $prefix/lib"
mkdir -p out
"$prefix/bin/platen" pdf examples/report.html out/report.pdf --side-file
"$prefix/bin/platen" svg examples/report.html out/report.svg
echo "setup: wrote out/report.pdf, out/report.txt and out/report.svg"
case ":$PATH:" in
  *":$prefix/bin:"*) ;;
  *) echo "setup: $prefix/bin is not on your PATH; to run platen by name, type (or add to ~/.profile):"
     echo "    export PATH=\"$prefix/bin:\$PATH\"" ;;
esac
