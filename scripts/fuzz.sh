#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each on its corpus.
# Usage: scripts/fuzz.sh [seconds per target, default 15] [target...]   (targets: fuzz_*)
# Every input of fuzz/corpus/<target> runs first (the regression cases), then the fuzzer
# for the given time. New inputs go to build-fuzz/new/<target>; with KOR_FUZZ_MERGE=1 the
# ones that add coverage are merged into fuzz/corpus/<target> at the end. A crash leaves its
# input in build-fuzz/crashes/ and fails the run (after the other targets have run).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KOR_FUZZ_BUILD_DIR:-"$here/build-fuzz"}
seconds=${1:-15}
shift || true

# Debian 12's clang is 14; libFuzzer's runtime comes in libclang-rt-14-dev.
source "$here/scripts/install_packages.sh"
install_packages clang libclang-rt-14-dev cmake ninja-build pkg-config libxml2-dev libpugixml-dev \
  libcpp-httplib-dev

cmake -S "$here/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for c in "$here"/fuzz/corpus/*/; do targets+=("fuzz_$(basename "$c")"); done
fi
mkdir -p "$build/crashes"
failed=0
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  corpus="$here/fuzz/corpus/$name"
  new="$build/new/$name"
  mkdir -p "$new"
  log="$build/$t.log"
  if "$build/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$build/crashes/$t-" "$new" "$corpus" >"$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 || true)
    echo "fuzz: $t: $runs executions in ${seconds} s, $cov, no crash"
  else
    failed=1
    echo "fuzz: $t FAILED:"
    grep -E 'ERROR|runtime error|property failed|Test unit written|SUMMARY|what\(\)' "$log" | head -10 | sed 's/^/  /'
  fi
  if [ "${KOR_FUZZ_MERGE:-0}" = 1 ]; then
    "$build/$t" -merge=1 "$corpus" "$new" >/dev/null 2>&1 || true
  fi
done
exit "$failed"
