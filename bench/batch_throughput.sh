#!/usr/bin/env bash
# Throughput of `platen batch` with one worker and with two: COUNT conversions of the examples
# (report, invoice and chart, in turn, to PDF) run once with --jobs 1 and once with --jobs 2, and the
# ratio of the two wall times. Target: at least 1.7x on two cores.
#
#   bench/batch_throughput.sh [--build DIR] [--count N] [--js-delay MS] [--kind pdf|svg|image]
#
# --js-delay is passed to every job (default: the command's own default); 0 measures pure conversion
# work, where only spare cores can help.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PLATEN_BUILD_DIR:-build}
count=200
delay=""
kind=pdf
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --count) count=$2; shift 2 ;;
    --js-delay) delay=$2; shift 2 ;;
    --kind) kind=$2; shift 2 ;;
    *) echo "batch_throughput: unknown argument $1" >&2; exit 1 ;;
  esac
done
platen="$build/tools/platen/platen"
[ -x "$platen" ] || { echo "batch_throughput: $platen is not built (cmake --build $build --target platen_tool)" >&2; exit 1; }
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case "$kind" in pdf) suffix=pdf ;; svg) suffix=svg ;; image) suffix=png ;; *) echo "unknown kind $kind" >&2; exit 1 ;; esac
pages=(examples/report.html examples/invoice.html examples/chart.html)
extra=()
[ -n "$delay" ] && extra=(--js-delay "$delay")
for jobs in 1 2; do
  mkdir -p "$work/out$jobs"
  : > "$work/jobs$jobs.txt"
  for ((i = 0; i < count; i++)); do
    page=${pages[$((i % ${#pages[@]}))]}
    printf '%s %q %q %s\n' "$kind" "$PWD/$page" "$work/out$jobs/$i.$suffix" "${extra[*]:-}" >> "$work/jobs$jobs.txt"
  done
done

seconds() {
  local jobs=$1 start end
  start=$(date +%s%N)
  "$platen" batch "$work/jobs$jobs.txt" --jobs "$jobs" --quiet 2> "$work/log$jobs.txt" || {
    echo "batch_throughput: the batch with --jobs $jobs failed:" >&2; tail -5 "$work/log$jobs.txt" >&2; exit 1; }
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}

one=$(seconds 1)
two=$(seconds 2)
made1=$(ls "$work/out1" | grep -c "\.$suffix$")
made2=$(ls "$work/out2" | grep -c "\.$suffix$")
awk -v n="$count" -v a="$one" -v b="$two" -v m1="$made1" -v m2="$made2" -v k="$kind" -v d="${delay:-default}" -v c="$(nproc)" 'BEGIN {
  a /= 1000; b /= 1000
  printf "%d %s conversions of the examples, js-delay %s, %d cores\n", n, k, d, c
  printf "  --jobs 1: %7.2f s  %6.2f conversions/s  (%d files)\n", a, n / a, m1
  printf "  --jobs 2: %7.2f s  %6.2f conversions/s  (%d files)\n", b, n / b, m2
  printf "  speed-up: %.2fx (target >= 1.7x)\n", a / b
}'
