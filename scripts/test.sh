#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# Then builds the low-level modules and the voice engine with AddressSanitizer+UBSan
# and runs their tests.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

JOBS=$(nproc)
BUILD=${BUILD_DIR:-build}
# Optimised, without debug info: the sanitizer build below is the one to debug with,
# and leaving out -g keeps a clean CI build well inside its time.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" >/dev/null
cmake --build "$BUILD" -j "$JOBS"
# Most tests wait on a server, a child program or a timer rather than compute:
# twice as many at once as there are cores shortens the run by about a third.
(cd "$BUILD" && ctest --output-on-failure -j $((JOBS * 2)) --timeout 300)

if [ "${SKIP_SANITIZE:-0}" != "1" ]; then
  SAN=${BUILD}-asan
  SAN_MODULES='^(platform|runtime|sharemem|voice)\.'
  cmake -S . -B "$SAN" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON >/dev/null
  SAN_TARGETS=$(cmake --build "$SAN" --target help | sed -n 's/^\(\(platform\|runtime\|sharemem\|voice\)_tests[A-Za-z_]*\):.*/\1/p' | sort -u)
  if [ -n "$SAN_TARGETS" ]; then
    cmake --build "$SAN" -j "$JOBS" --target $SAN_TARGETS
    (cd "$SAN" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$JOBS" --timeout 300 -R "$SAN_MODULES")
  fi
fi
echo "test.sh: all tests passed"
