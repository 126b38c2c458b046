#!/usr/bin/env bash
# Installs what is missing, builds every configuration and runs all tests:
#   release      all tests
#   asan         all tests under AddressSanitizer + UndefinedBehaviorSanitizer
#   tsan         the tests labelled "concurrency" under ThreadSanitizer
#   fuzz         each libFuzzer target for a short, bounded run (clang)
# Set VX_CONFIGS to run fewer, e.g. VX_CONFIGS="release".
#
# The configurations build one after the other, each on every core; the tests
# of one run while the next one builds. Below four cores only release and
# asan run unless VX_CONFIGS says otherwise, their test phases one at a
# time, and the sanitized run leaves out the tests labelled slow; with
# more, the two sanitized test phases still take turns.
# Tests labelled realtime (whole meetings and live sound delays, paced by
# the clock, each with its own sound server) run in release after every
# other phase, one at a time, on a machine the run no longer loads; run as
# root (as in CI), the script runs them as an ordinary user.
# At the end come each configuration's
# ten slowest tests, the wall time of every build and test phase, the
# compiler cache's hits and, alone on the last line, "N passed, N failed".
# A configuration that ran no test (build failed, test discovery or CTest
# failed before any result), or whose CTest failed with no test failed, is
# named on the line before and counts as one failed, so the last line never
# reads as a pass.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
started=$SECONDS
bash scripts/install-deps.sh

jobs=$(nproc)
# ThreadSanitizer before ASan: its short test phase runs while ASan builds,
# so the long ASan test phase no longer waits for it at the end.
configs=${VX_CONFIGS:-"release tsan asan fuzz"}
# What a configuration leaves out on this machine, said at the start and in
# the summary, never silently.
left_out=()
# Below four cores the four configurations together take past CI's bound of
# 90 minutes from an empty cache: unless VX_CONFIGS names them, the
# ThreadSanitizer and fuzz phases stay out (release and ASan run all the
# code and its tests).
if [ -z "${VX_CONFIGS:-}" ] && [ "$jobs" -lt 4 ]; then
  configs="release asan"
  left_out+=("tsan on $jobs cores (its build and the concurrency tests under ThreadSanitizer would add some 25 minutes here; VX_CONFIGS=tsan runs it)")
  left_out+=("fuzz on $jobs cores (a clang build and every fuzz target's bounded run of ${VX_FUZZ_SECONDS:-20} s would add some 30 minutes here; VX_CONFIGS=fuzz runs it)")
fi

# Any sanitizer report fails its test. CMake sets the same on each test, so
# CTest run by hand behaves alike.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
export LSAN_OPTIONS=suppressions=$root/cmake/lsan.supp:print_suppressions=0

for cfg in $configs; do
  case "$cfg" in
    release | asan | tsan | fuzz) ;;
    *)
      echo "unknown configuration: $cfg" >&2
      exit 2
      ;;
  esac
done

duration() {
  local s=$1
  if [ "$s" -ge 60 ]; then printf '%dm%02ds' $((s / 60)) $((s % 60)); else printf '%ds' "$s"; fi
}

# Hits and misses of the compiler cache, for the difference over this run.
cache_counts() {
  ccache --print-stats 2>/dev/null | awk -F'\t' '
    $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits += $2 }
    $1 == "cache_miss" { misses += $2 }
    END { printf "%d %d\n", hits, misses }'
}

configure() {
  local dir=$1; shift
  cmake -S . -B "build/$dir" -G Ninja -DPython3_EXECUTABLE=/usr/bin/python3 "$@" >/dev/null
}

# build <cfg>: configures and builds what the configuration runs.
build() {
  case "$1" in
    release)
      configure release -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
        cmake --build build/release -j "$jobs"
      ;;
    asan)
      configure asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_SANITIZE_ADDRESS=ON -DVX_BUILD_BENCH=OFF &&
        cmake --build build/asan -j "$jobs"
      ;;
    tsan)
      configure tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_SANITIZE_THREAD=ON -DVX_BUILD_BENCH=OFF &&
        cmake --build build/tsan -j "$jobs" --target vx_concurrency_checks
      ;;
    fuzz)
      CC=clang-14 CXX=clang++-14 configure fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_BUILD_FUZZERS=ON \
        -DVX_FUZZ_SECONDS="${VX_FUZZ_SECONDS:-20}" &&
        cmake --build build/fuzz -j "$jobs" --target vx_fuzzers
      ;;
  esac
}

# Failed tests of a CTest log whose output shows LeakSanitizer's own tracer
# failing (it can crash while a program's threads exit); one name a line.
tracer_crashes() {
  awk '/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: / { name = $4; failed = ($0 !~ / Passed +[0-9.]+ sec$/); next }
       /^ +Start +[0-9]+: / { failed = 0; next }
       failed && /LeakSanitizer has encountered a fatal error/ { print name; failed = 0 }' "$1" | sort -u
}

# rerun_tracer_crashes <cfg>: when every failure of the run is such a tracer
# crash, runs those tests again (up to three times); succeeds when they all pass, and then
# the log gets the run's corrected count as its last summary line.
rerun_tracer_crashes() {
  local cfg=$1 log="build/$1/ctest.log" names regex failed total
  names=$(tracer_crashes "$log")
  [ -n "$names" ] || return 1
  [[ $(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -n 1) =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]] ||
    return 1
  failed=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
  [ "$failed" -eq "$(wc -l <<<"$names")" ] || return 1
  regex="^($(sed 's/[][\.*^$+?(){}|/]/\\&/g' <<<"$names" | paste -sd '|'))\$"
  {
    echo
    echo "=== $cfg: LeakSanitizer's tracer crashed in $failed test(s); they run again"
  } >>"$log"
  # The tracer's crash comes and goes with the timing of exiting threads:
  # up to three tries.
  local try
  for try in 1 2 3; do
    ctest --test-dir "build/$cfg" --output-on-failure --timeout 600 -R "$regex" >>"$log" 2>&1 && break
    [ "$try" -lt 3 ] || return 1
  done
  echo "100% tests passed, 0 tests failed out of $total (after the rerun)" >>"$log"
}

# run_tests <cfg>: runs the configuration's tests into build/<cfg>/ctest.log
# and leaves their wall time and exit status beside it.
run_tests() {
  local cfg=$1 select=() parallel=$jobs
  case "$cfg" in
    asan)
      # Few cores: the tests labelled slow (interop and oracle runs, most of
      # the sanitized run's time) run in release only.
      if [ "$jobs" -lt 4 ]; then select=(-LE "no-asan|slow"); else select=(-LE no-asan); fi
      ;;
    release)
      select=(-LE realtime)
      # Few cores: most release tests wait on peers, servers and clocks
      # rather than compute (on two cores their times add up to what they
      # take on fifteen), so two run per core.
      if [ "$jobs" -lt 4 ]; then parallel=$((jobs * 2)); fi
      ;;
    tsan) select=(-L concurrency) ;;
    fuzz) select=(-L fuzz) ;;
  esac
  local t0=$SECONDS rc=0
  ctest --test-dir "build/$cfg" -j "$parallel" --output-on-failure --timeout 600 "${select[@]}" \
    >"build/$cfg/ctest.log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ] && [ "$cfg" = asan ]; then
    rerun_tracer_crashes "$cfg" && rc=0
  fi
  echo $((SECONDS - t0)) >"build/$cfg/ctest.seconds"
  echo "$rc" >"build/$cfg/ctest.rc"
}

# The ten slowest tests of a CTest log, with their outcome. awk reads to the
# end, so sort never meets a closed pipe (pipefail would end the run).
slowest() {
  sed -nE 's/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: (.+[^ .]) \.+ *(\*\*\*)?([A-Za-z]+[A-Za-z ]*[a-z]) +([0-9.]+) sec$/\4 \1 \3/p' "$1" |
    sort -rn | awk 'NR > 10 { next } { t = $1; o = $NF; $1 = ""; $NF = ""; sub(/^ /, ""); sub(/ $/, ""); sub(/ # GetParam.*$/, "");
      printf "  %7.1fs  %s%s\n", t, $0, (o == "Passed" ? "" : "  (" o ")") }'
}

if [ "$jobs" -lt 4 ] && [[ " $configs " == *" asan "* ]]; then
  left_out+=("asan leaves out the tests labelled slow on $jobs cores (below four they would starve the bounded waits of the rest; they run in release)")
fi
for line in "${left_out[@]}"; do echo "=== left out: $line"; done

read -r hits0 misses0 <<<"$(cache_counts)"
rm -f build/release/ctest-realtime.*
declare -A build_secs tester
status=0
for cfg in $configs; do
  echo "=== $cfg: build"
  t0=$SECONDS
  if build "$cfg"; then
    build_secs[$cfg]=$((SECONDS - t0))
    if [ "$cfg" = fuzz ] && [ -z "$(ctest --test-dir build/fuzz -N -L fuzz | grep -E '^ +Test +#')" ]; then
      continue
    fi
    echo "=== $cfg: tests started"
    if [ "$jobs" -lt 4 ]; then
      # Few cores: one configuration's tests at a time (the next build
      # still overlaps), so bounded waits in the tests keep their margin.
      (
        flock 9
        run_tests "$cfg"
      ) 9>build/.test-phase.lock &
    elif [ "$cfg" = asan ] || [ "$cfg" = tsan ]; then
      # The two sanitized runs one after the other: together with the
      # release run they starved the paced and bounded tests of either.
      (
        flock 9
        run_tests "$cfg"
      ) 9>build/.sanitizer-phase.lock &
    else
      run_tests "$cfg" &
    fi
    tester[$cfg]=$!
  else
    build_secs[$cfg]=$((SECONDS - t0))
    echo "=== $cfg: build FAILED"
    status=1
  fi
done
read -r hits1 misses1 <<<"$(cache_counts)"

# tally <name> <log> <stem> <summary prefix>: prints a test phase's log and
# adds its result (<stem>.rc, <stem>.seconds) to the summary and the totals.
tally() {
  local name=$1 log=$2 stem=$3 line=$4 rc result
  echo
  echo "=== $name: tests"
  cat "$log"
  rc=$(cat "$stem.rc")
  [ "$rc" -eq 0 ] || status=1
  result=$(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -n 1 || true)
  summary+=("$line, tests $(duration "$(cat "$stem.seconds")"): ${result:-no tests run}")
  if [[ $result =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]] && [ "${BASH_REMATCH[2]}" -gt 0 ]; then
    failed_total=$((failed_total + BASH_REMATCH[1]))
    passed_total=$((passed_total + BASH_REMATCH[2] - BASH_REMATCH[1]))
    # The names at the end too: the head of a long log may be all that is kept.
    if [ "${BASH_REMATCH[1]}" -gt 0 ]; then
      failed_names+=("$name: $(awk '/The following tests FAILED:/ { f = 1; next }
        f && /^\t[0-9]+ - / { sub(/^\t[0-9]+ - /, ""); print }' "$log" | paste -sd ',' | sed 's/,/, /g')")
    fi
    if [ "$rc" -ne 0 ] && [ "${BASH_REMATCH[1]}" -eq 0 ]; then
      not_a_pass+=("$name: CTest exited $rc though no test failed")
    fi
  elif grep -q 'Process terminated due to timeout' "$log"; then
    not_a_pass+=("$name ran no test (test discovery timed out)")
  else
    not_a_pass+=("$name ran no test (CTest exit $rc)")
  fi
}

# ordinary_user: sets |ordinary| to the command prefix that runs a command as
# an ordinary user (one this script makes, else nobody) with a HOME and
# TMPDIR of its own in the build tree, the PATH such a user has, and the
# right to read the checkout and to write CTest's own files. Run as root
# (as in CI), the whole meetings and their servers would not show what needs
# root's rights. Folders above the checkout that others may not pass
# through get that right until restore_search.
searchable=()
realtime_as=""
ordinary_user() {
  local user=vxtest home=$root/build/release/realtime-home
  if ! id -u "$user" >/dev/null 2>&1 && ! useradd --system --user-group --no-create-home \
    --shell /usr/sbin/nologin "$user" >/dev/null 2>&1; then
    user=nobody
  fi
  # From the top down, so that each test asks of the folder itself.
  local dirs=() dir=$root
  while [ "$dir" != / ]; do
    dirs=("$dir" "${dirs[@]}")
    dir=$(dirname "$dir")
  done
  trap restore_search EXIT
  for dir in "${dirs[@]}"; do
    if ! setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups test -x "$dir" 2>/dev/null; then
      chmod o+x "$dir" || return 1
      searchable+=("$dir")
      echo "=== release realtime: $dir searchable by others while the phase runs as $user"
    fi
  done
  rm -rf "$home"
  mkdir -p "$home/tmp" build/release/Testing || return 1
  chown -R "$user:$(id -g "$user")" "$home" build/release/Testing || return 1
  ordinary=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups
    env -u XDG_RUNTIME_DIR HOME="$home" TMPDIR="$home/tmp" USER="$user" LOGNAME="$user"
    PATH=/usr/local/bin:/usr/bin:/bin)
  realtime_as=" as $user"
  echo "=== release realtime: runs as $user"
}

restore_search() {
  local dir
  for dir in "${searchable[@]}"; do chmod o-x "$dir" || true; done
  searchable=()
}

summary=()
passed_total=0
failed_total=0
not_a_pass=()
failed_names=()
for cfg in $configs; do
  line="$cfg: build $(duration "${build_secs[$cfg]}")"
  if [ -z "${tester[$cfg]:-}" ]; then
    if [ "$cfg" = fuzz ] && [ -f build/fuzz/build.ninja ]; then
      summary+=("$line; no fuzz targets yet")
    else
      summary+=("$line FAILED; tests not run")
      not_a_pass+=("$cfg ran no test (build failed)")
    fi
    continue
  fi
  wait "${tester[$cfg]}" || true
  tally "$cfg" "build/$cfg/ctest.log" "build/$cfg/ctest" "$line"
done

# The realtime phase, alone now that every other phase is over.
if [ -n "${tester[release]:-}" ] && [ -n "$(ctest --test-dir build/release -N -L realtime | grep -E '^ +Test +#')" ]; then
  t0=$SECONDS rc=0
  as_user=()
  if [ "$(id -u)" -eq 0 ]; then
    ordinary_user && as_user=("${ordinary[@]}") || echo "=== release realtime: no ordinary user to run as; runs as root"
  fi
  "${as_user[@]}" ctest --test-dir build/release --output-on-failure --timeout 900 -L realtime \
    >build/release/ctest-realtime.log 2>&1 || rc=$?
  restore_search
  echo $((SECONDS - t0)) >build/release/ctest-realtime.seconds
  echo "$rc" >build/release/ctest-realtime.rc
  tally "release realtime" build/release/ctest-realtime.log build/release/ctest-realtime "release realtime: alone$realtime_as"
fi
if [ ${#not_a_pass[@]} -gt 0 ]; then
  failed_total=$((failed_total + ${#not_a_pass[@]}))
  status=1
fi

echo
echo "=== slowest tests"
for cfg in $configs; do
  if [ -f "build/$cfg/ctest.log" ] && [ -n "${tester[$cfg]:-}" ]; then
    echo "$cfg:"
    slowest "build/$cfg/ctest.log"
  fi
done
if [ -f build/release/ctest-realtime.log ] && [ -n "${tester[release]:-}" ]; then
  echo "release realtime:"
  slowest build/release/ctest-realtime.log
fi

echo
echo "=== summary"
for line in "${summary[@]}"; do echo "$line"; done
hits=$((hits1 - hits0))
misses=$((misses1 - misses0))
echo "compiler cache: $hits hits, $misses misses" \
  "($(( (hits + misses) > 0 ? 100 * hits / (hits + misses) : 0 ))% hit), $(ccache --show-stats | grep -E 'Cache size' | sed -E 's/^ *//')"
echo "total: $(duration $((SECONDS - started))) on $jobs cores"
for line in "${left_out[@]}"; do echo "left out: $line"; done
if [ ${#not_a_pass[@]} -gt 0 ]; then
  joined=${not_a_pass[0]}
  for item in "${not_a_pass[@]:1}"; do joined+="; $item"; done
  echo "counted as 1 failed each: $joined"
fi
for line in "${failed_names[@]}"; do echo "failed in $line"; done
echo "$passed_total passed, $failed_total failed"
exit $status
