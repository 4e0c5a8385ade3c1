#!/usr/bin/env bash
# Runs the tests under the sanitizers (clang-16, as scripts/fuzz.sh):
#   1. the whole suite (GUI tests included, under a virtual display) built
#      with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/;
#   2. the engine and scheduler (tests_engine), storage (tests_storage) and
#      target store (tests_targets) suites built with ThreadSanitizer in
#      build-tsan/.
# Any report fails the run. Leaks that the system's GUI libraries keep on
# purpose are suppressed (scripts/lsan.supp).
#   scripts/sanitize.sh [asan|tsan]   (both without an argument)
#   scripts/sanitize.sh asan tests_engine tests_gui ...
#     only those test binaries, built and run under ASan+UBSan (their ctest
#     label), instead of the whole suite
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh sanitizers
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=1
which=${1:-all}
shift || true
status=0

configure() {
  local dir=$1 flags=$2
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DTV_BUILD_BENCH=OFF >/dev/null
}

if [ "$which" = all ] || [ "$which" = asan ]; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer: whole suite (build-asan/)"
  configure build-asan "-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  only=()
  if [ $# -gt 0 ]; then
    cmake --build build-asan -j2 --target "$@"
    only=(-L "^($(IFS='|'; echo "$*"))\$")
  else
    cmake --build build-asan -j2
  fi
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
  xvfb-run -a -s "-screen 0 1280x1024x24" \
    dbus-run-session -- bash scripts/test-session.sh build-asan "${only[@]}" || status=1
fi

if [ "$which" = all ] || [ "$which" = tsan ]; then
  echo "== ThreadSanitizer: engine, scheduler, storage and target store suites (build-tsan/)"
  configure build-tsan "-fsanitize=thread -fno-omit-frame-pointer"
  cmake --build build-tsan -j2 --target tests_engine tests_storage tests_targets
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0
  for suite in tests_engine tests_storage tests_targets; do
    echo "-- $suite"
    (cd build-tsan && "./tests/$suite") || status=1
  done
fi
exit $status
