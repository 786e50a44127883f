#!/usr/bin/env bash
# Builds and runs every benchmark (never part of CI), then runs the fuzz
# targets briefly in a separate Clang build when Clang is installed.
# FUZZ_SECONDS sets how long each fuzz target runs (default 30; 0 skips them).
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=$(( $(nproc) < 4 ? $(nproc) : 4 ))
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSUITE_BENCH=ON >/dev/null
BENCHES=$(cmake --build "$BUILD" --target help | sed -n 's/^\([A-Za-z0-9_]*_bench\):.*/\1/p' | sort -u)
[ -n "$BENCHES" ] && cmake --build "$BUILD" -j "$JOBS" --target $BENCHES
# Window benchmarks draw offscreen where there is no display.
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# A benchmark that fails is reported and the run goes on; the exit status says it.
failed=()
for b in $BENCHES; do
  echo "== $b"
  "$BUILD/bin/$b" || { echo "$b failed (exit $?)"; failed+=("$b"); }
done

# Idle cost: the engine and workers alone with no call open, then the signed-in
# suite in the demo's world (its programs and tools are built here too).
echo "== idle cost"
IDLE_TARGETS="idle_probe Kindral Tendrix Renovo Ludorix Parlix messra-server messra-world demo-account demo-friends DemoGame"
if cmake --build "$BUILD" -j "$JOBS" --target $IDLE_TARGETS; then
  bench/idle/idle_cost.sh idle-probe -- "$BUILD/bin/idle_probe" || failed+=(idle_probe)
  bench/idle/idle_world.sh "$BUILD" || failed+=(idle_world)
else
  echo "idle cost: its programs did not build"
  failed+=(idle_cost)
fi

echo "== updater killed while installing"
bench/updater/kill_install.sh 50 "$BUILD" || { echo "kill_install failed (exit $?)"; failed+=(kill_install); }

FUZZ_SECONDS=${FUZZ_SECONDS:-30}
if [ "$FUZZ_SECONDS" != "0" ] && command -v clang++ >/dev/null; then
  FUZZ=${BUILD}-fuzz
  CC=clang CXX=clang++ cmake -S . -B "$FUZZ" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSUITE_WERROR=OFF -DGAMES_FUZZ=ON -DSUITE_FUZZ=ON >/dev/null
  FUZZERS=$(cmake --build "$FUZZ" --target help | sed -n 's/^\([A-Za-z0-9_]*Fuzz\):.*/\1/p' | sort -u)
  [ -n "$FUZZERS" ] && cmake --build "$FUZZ" -j "$JOBS" --target $FUZZERS
  for f in $FUZZERS; do
    corpus="$FUZZ/corpus/$f"
    mkdir -p "$corpus"
    seeds="${f%%_*}/fuzz/seeds/${f#*_}"  # games_UpdateListFuzz: games/fuzz/seeds/UpdateListFuzz
    [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
    echo "== $f (${FUZZ_SECONDS}s)"
    log="$FUZZ/$f.log"
    if "$FUZZ/bin/$f" -max_total_time="$FUZZ_SECONDS" "$corpus" >"$log" 2>&1; then
      grep -E '^#[0-9]+.*(DONE|cov:)' "$log" | tail -1
      tail -1 "$log"
    else
      echo "$f failed; its whole output:"
      cat "$log"
      failed+=("$f")
    fi
  done
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
