#!/usr/bin/env bash
# Builds platen and its test suite with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/
# (or $PLATEN_ASAN_BUILD_DIR) and runs the suite there. Any memory error, undefined behaviour or leak
# of platen's own code fails the test that met it; leaks inside Qt, QtWebKit and fontconfig are
# suppressed (scripts/sanitizers/lsan.supp).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PLATEN_ASAN_BUILD_DIR:-build-asan}
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j"$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:strict_init_order=1:check_initialization_order=1:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$PWD/scripts/sanitizers/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# Left out, each for a reason:
# - install/tst_installedpackage builds a separate project against an installed copy with its own
#   compiler flags, so it links without the sanitizer runtime.
excluded='^install/tst_installedpackage$'
ctest --test-dir "$build" --output-on-failure -j2 -E "$excluded"
