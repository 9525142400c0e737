#!/usr/bin/env bash
# Configures and builds platen in build/ (or $PLATEN_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PLATEN_BUILD_DIR:-build}
launcher=()
# A compiler cache, when there is one, makes rebuilds of other checkouts cheap.
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
