#!/usr/bin/env bash
# Endurance of one long-lived host: N calls through the four C entries (PDF, SVG, image, MHTML in turn)
# in one process, on a local page. Prints resident memory growth per call after a warm-up, open file
# descriptors and threads at the end, and the temporary files left behind (in the process's own
# temporary folder and beside the outputs).
#
#   bench/endurance.sh [--build DIR] [--calls N] [--page FILE]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PLATEN_BUILD_DIR:-build}
calls=3000
page=examples/report.html
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --calls) calls=$2; shift 2 ;;
    --page) page=$2; shift 2 ;;
    *) echo "endurance: unknown argument $1" >&2; exit 1 ;;
  esac
done
library=$(ls "$build"/libplaten.so 2>/dev/null || ls "$build"/src/libplaten.so 2>/dev/null || true)
[ -n "$library" ] || { echo "endurance: libplaten.so is not built in $build" >&2; exit 1; }
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp" "$work/out" "$work/runtime"
chmod 700 "$work/runtime"
# A copy of the library: a rebuild during a long run would otherwise change the code under the process.
mkdir "$work/lib"
cp -L "$library" "$work/lib/$(objdump -p "$library" | awk '/SONAME/ {print $2}')"
ln -s "$(ls "$work/lib")" "$work/lib/libplaten.so"
cc -O2 -std=c99 -o "$work/endurance" bench/endurance.c -Iinclude -L"$work/lib" -lplaten -Wl,-rpath,"$work/lib"

TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/runtime" "$work/endurance" "$calls" "$(realpath "$page")" "$work/out" \
  2> "$work/stderr.log"
echo "temporary files left in the temporary folder: $(find "$work/tmp" -mindepth 1 | wc -l)"
echo "files beside the outputs: $(cd "$work/out" && ls -A | tr '\n' ' ')"
echo "lines on standard error: $(wc -l < "$work/stderr.log")"
