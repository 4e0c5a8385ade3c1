#!/usr/bin/env bash
# Builds the fuzz targets with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang, libFuzzer) in build-fuzz/ and runs each for SECONDS (default 60),
# or for FUZZ_RUNS executions when that is set, one process at a time,
# starting from its seed corpus and dictionary in fuzz/. New inputs go to
# build-fuzz/corpus/<input>/, findings to build-fuzz/findings/, logs to
# build-fuzz/logs/. Prints executions and findings per target; exits 1 when
# anything was found. A finding, once fixed, belongs in fuzz/corpus/<input>/,
# whose files every test run replays.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#   FUZZ_RUNS=1000000 scripts/fuzz.sh 0
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh sanitizers
SECONDS_PER_TARGET=${1:-60}
shift || true
BUILD_DIR=${BUILD_DIR:-build-fuzz}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=1

SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -fsanitize=fuzzer-no-link"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DCMAKE_C_FLAGS="$SAN" -DCMAKE_CXX_FLAGS="$SAN" \
  -DTV_BUILD_TESTS=OFF -DTV_BUILD_BENCH=OFF -DTV_BUILD_FUZZ=ON >/dev/null
# Only the targets asked for, else all of them.
if [ $# -eq 0 ]; then
  cmake --build "$BUILD_DIR" -j2 --target fuzzers
  set -- $(cd fuzz && ls *_fuzzer.cpp | sed 's/\.cpp$//')
else
  cmake --build "$BUILD_DIR" -j2 --target "$@"
fi
# A smaller quarantine than the default keeps the memory of a long run modest.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:quarantine_size_mb=64}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
mkdir -p "$BUILD_DIR/findings" "$BUILD_DIR/logs"
summary=()
found=0
for t in "$@"; do
  input=${t%_fuzzer}
  corpus="$BUILD_DIR/corpus/$input"
  mkdir -p "$corpus"
  dict=()
  if [ -f "fuzz/dict/$input.dict" ]; then dict=(-dict="fuzz/dict/$input.dict"); fi
  log="$BUILD_DIR/logs/$t.log"
  if [ -n "${FUZZ_RUNS:-}" ]; then
    limit=(-runs="$FUZZ_RUNS")
    echo "== $t ($FUZZ_RUNS executions)"
  else
    limit=(-max_total_time="$SECONDS_PER_TARGET")
    echo "== $t (${SECONDS_PER_TARGET}s)"
  fi
  set +e
  "$BUILD_DIR/fuzz/$t" "${limit[@]}" -print_final_stats=1 -timeout=10 \
    -artifact_prefix="$BUILD_DIR/findings/$input-" "${dict[@]}" "$corpus" "fuzz/corpus/$input" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
  units=$(ls "$corpus" | wc -l)
  if [ $rc -ne 0 ]; then
    found=1
    summary+=("$t: FINDING after ${runs:-?} executions (exit $rc), see $log and $BUILD_DIR/findings/")
    grep -E 'ERROR|runtime error|SUMMARY|Test unit written' "$log" | head -5 || true
  else
    summary+=("$t: ${runs:-?} executions, corpus $units inputs, nothing found")
  fi
done
echo
printf '%s\n' "${summary[@]}"
exit $found
