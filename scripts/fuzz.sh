#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang in build-fuzz/ (or $PLATEN_FUZZ_BUILD_DIR) and
# runs each for SECONDS (default 60) from its seed corpus in tests/fuzz/corpus/<name>. New inputs go to
# build-fuzz/corpus/<name>; a crash leaves its input in build-fuzz/findings/.
#   scripts/fuzz.sh [SECONDS] [TARGET...]      e.g. scripts/fuzz.sh 300 fuzz_guessurl
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
build=${PLATEN_FUZZ_BUILD_DIR:-build-fuzz}
targets=("$@")
PLATEN_WITH_FUZZ=1 scripts/install-deps.sh
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_guessurl fuzz_cookiefile fuzz_commandline fuzz_sidefile fuzz_mhtml)
instrument="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLATEN_FUZZ=ON "${launcher[@]}" \
    -DCMAKE_C_FLAGS="$instrument" -DCMAKE_CXX_FLAGS="$instrument" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$build/findings"
status=0
for target in "${targets[@]}"; do
    name=${target#fuzz_}
    mkdir -p "$build/corpus/$name"
    echo "== $target, $seconds s"
    "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
        -artifact_prefix="$build/findings/$target-" "$build/corpus/$name" "tests/fuzz/corpus/$name" || status=1
done
exit $status
