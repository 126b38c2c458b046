#!/usr/bin/env bash
# Installs what is missing, builds every configuration and runs all tests:
#   release      all tests
#   asan         all tests under AddressSanitizer + UndefinedBehaviorSanitizer
#   tsan         the tests labelled "concurrency" under ThreadSanitizer
#   fuzz         each libFuzzer target for a short, bounded run (clang)
# Set VX_CONFIGS to run fewer, e.g. VX_CONFIGS="release".
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh

jobs=$(nproc)
configs=${VX_CONFIGS:-"release asan tsan fuzz"}
summary=()
status=0

configure() {
  local dir=$1; shift
  cmake -S . -B "build/$dir" -G Ninja -DPython3_EXECUTABLE=/usr/bin/python3 "$@" >/dev/null
}

run_ctest() {
  local name=$1; shift
  local log="build/$name/ctest.log"
  set +e
  ctest --test-dir "build/$name" -j "$jobs" --output-on-failure --timeout 600 "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  set -e
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -n 1 || true)
  summary+=("$name: ${line:-no tests run}")
  if [ "$rc" -ne 0 ]; then status=1; fi
  if [[ $line =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    failed_total=$((failed_total + BASH_REMATCH[1]))
    passed_total=$((passed_total + BASH_REMATCH[2] - BASH_REMATCH[1]))
  fi
}

passed_total=0
failed_total=0

for cfg in $configs; do
  echo "=== $cfg"
  case "$cfg" in
    release)
      configure release -DCMAKE_BUILD_TYPE=RelWithDebInfo
      cmake --build build/release -j "$jobs"
      run_ctest release
      ;;
    asan)
      configure asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_SANITIZE_ADDRESS=ON -DVX_BUILD_BENCH=OFF
      cmake --build build/asan -j "$jobs"
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        run_ctest asan -LE "no-asan"
      ;;
    tsan)
      configure tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_SANITIZE_THREAD=ON -DVX_BUILD_BENCH=OFF
      cmake --build build/tsan -j "$jobs" --target vx_concurrency_checks
      TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_ctest tsan -L concurrency
      ;;
    fuzz)
      CC=clang-14 CXX=clang++-14 configure fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_BUILD_FUZZERS=ON \
        -DVX_FUZZ_SECONDS="${VX_FUZZ_SECONDS:-20}"
      cmake --build build/fuzz -j "$jobs" --target vx_fuzzers
      if [ -n "$(ctest --test-dir build/fuzz -N -L fuzz | grep -E '^ +Test +#')" ]; then
        run_ctest fuzz -L fuzz
      else
        summary+=("fuzz: no fuzz targets yet")
      fi
      ;;
    *)
      echo "unknown configuration: $cfg" >&2
      exit 2
      ;;
  esac
done

echo
echo "=== summary"
for line in "${summary[@]}"; do echo "$line"; done
echo "$passed_total passed, $failed_total failed"
exit $status
