#!/usr/bin/env bash
# Installs what is missing, builds everything (the benchmarks too, which it never runs)
# and runs every test.
# Then builds the low-level modules, the voice engine, the IM library, the chat windows
# and the IM client with AddressSanitizer+UBSan and runs their tests. Ends with the time
# of each phase, and fails when a test left a process of its own (a server, a child
# program) running.
set -euo pipefail
cd "$(dirname "$0")/.."

phases=()
phase_start=$SECONDS
phase_end() {  # phase_end <name>: records the time since the previous phase ended
  phases+=("$(printf '%-22s %4d s' "$1" $((SECONDS - phase_start)))")
  phase_start=$SECONDS
}
# Each ctest run writes a JUnit file; the slowest tests of all of them close the report,
# so a run that grew long shows where its time went.
JUNIT_FILES=()
report_slowest() {
  [ ${#JUNIT_FILES[@]} -gt 0 ] || return 0
  python3 - "${JUNIT_FILES[@]}" <<'PY' || true
import sys, xml.etree.ElementTree as ET
times = []
for path in sys.argv[1:]:
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError):
        continue
    tag = path.split("/")[0]
    for case in root.iter("testcase"):
        times.append((float(case.get("time", 0)), tag, case.get("name", "")))
times.sort(reverse=True)
print("test.sh: the 20 slowest tests")
for t, tag, name in times[:20]:
    print(f"  {t:7.1f} s  {tag:<12} {name}")
PY
}
report_phases() {
  report_slowest
  echo "test.sh: time per phase"
  for p in "${phases[@]}"; do echo "  $p"; done
  echo "  $(printf '%-22s %4d s' total "$SECONDS")"
}
trap report_phases EXIT

# Every process a test starts inherits this mark, so one that outlives the run can be found.
RUN_MARK="TARVELLO_TEST_RUN=$$-$(date +%s%N)"
leftovers() {  # prints "pid command" for each live process carrying the mark
  local env_file pid
  for env_file in /proc/[0-9]*/environ; do
    pid=${env_file#/proc/}; pid=${pid%/environ}
    if { tr '\0' '\n' <"$env_file"; } 2>/dev/null | grep -qxF "$RUN_MARK"; then
      echo "$pid $({ tr '\0' ' ' </proc/"$pid"/cmdline; } 2>/dev/null | cut -c1-160)"
    fi
  done
}
check_leftovers() {  # check_leftovers <phase>: fails, after killing them, if any remain
  local left="" i
  for i in $(seq 20); do  # a server told to stop may take a moment to go
    left=$(leftovers)
    [ -z "$left" ] && return 0
    sleep 0.5
  done
  echo "test.sh: processes left running after the $1 tests:"
  echo "$left"
  echo "$left" | awk '{print $1}' | xargs -r kill -9 2>/dev/null || true
  return 1
}

scripts/deps.sh
phase_end deps

JOBS=$(nproc)
BUILD=${BUILD_DIR:-build}
# Optimised, without debug info: the sanitizer build below is the one to debug with,
# and leaving out -g keeps a clean CI build well inside its time. The benchmarks are
# compiled too, so none stops building unseen; only scripts/bench.sh runs them.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSUITE_BENCH=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" >/dev/null
cmake --build "$BUILD" -j "$JOBS"
phase_end build

# The sanitizer build needs nothing from the main tests, and those mostly wait on servers,
# child programs and timers: it runs beside them, niced so the tests keep the cores they ask for.
# -O1 with line tables only: less to compile and write than full debug information, tests
# that run faster than at -O0, and reports that still name file and line.
SAN=${BUILD}-asan
# Tests whose leak reports are clean run with leak checks; the rest (Qt windows, whose libraries
# keep caches to the end) run without.
SAN_LEAK_TESTS='^(platform|runtime|sharemem|voice)\.|^standins\.Messra'
SAN_OTHER_TESTS='^standins\.Colloq|^client\.'
san_pid=""
if [ "${SKIP_SANITIZE:-0}" != "1" ]; then
  cmake -S . -B "$SAN" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" >/dev/null
  SAN_TARGETS=$(cmake --build "$SAN" --target help |
    sed -n 's/^\(\(platform\|runtime\|sharemem\|voice\)_tests[A-Za-z_]*\|standins_tests_messra\|standins_tests_colloq\|client_tests\):.*/\1/p' |
    sort -u)
  if [ -n "$SAN_TARGETS" ]; then
    setsid nice -n 10 cmake --build "$SAN" -j "$JOBS" --target $SAN_TARGETS >"$SAN/build.log" 2>&1 &
    san_pid=$!
  fi
fi

# Most tests wait on a server, a child program or a timer rather than compute:
# twice as many at once as there are cores shortens the run by about a third.
rc=0
JUNIT_FILES+=("$BUILD/junit-main.xml")
rm -f "$BUILD/junit-main.xml"
(cd "$BUILD" && env "$RUN_MARK" ctest --output-junit junit-main.xml --output-on-failure -j $((JOBS * 2)) --timeout 300) || rc=$?
check_leftovers main || rc=1
phase_end tests
if [ "$rc" -ne 0 ]; then
  [ -n "$san_pid" ] && kill -- -"$san_pid" 2>/dev/null
  exit "$rc"
fi

if [ -n "$san_pid" ]; then
  if ! wait "$san_pid"; then
    cat "$SAN/build.log"
    exit 1
  fi
  phase_end "sanitizer build (rest)"
  JUNIT_FILES+=("$SAN/junit-leak.xml" "$SAN/junit-other.xml")
  rm -f "$SAN/junit-leak.xml" "$SAN/junit-other.xml"
  (cd "$SAN" && env "$RUN_MARK" ASAN_OPTIONS=detect_leaks=1 ctest --output-junit junit-leak.xml --output-on-failure -j $((JOBS * 2)) --timeout 300 -R "$SAN_LEAK_TESTS") || rc=$?
  (cd "$SAN" && env "$RUN_MARK" ASAN_OPTIONS=detect_leaks=0 ctest --output-junit junit-other.xml --output-on-failure -j $((JOBS * 2)) --timeout 300 -R "$SAN_OTHER_TESTS") || rc=$?
  check_leftovers sanitizer || rc=1
  phase_end "sanitizer tests"
  [ "$rc" -eq 0 ] || exit "$rc"
fi
echo "test.sh: all tests passed"
