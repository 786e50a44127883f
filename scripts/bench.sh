#!/usr/bin/env bash
# Builds and runs every benchmark (CI compiles them through scripts/test.sh but
# never runs them), then runs the fuzz targets briefly in a separate Clang
# build when Clang is installed, and ends with a table of every figure against
# its goal: the lines the benchmarks print in the form bench/support/GoalLine.h
# describes.
#
# Usage: scripts/bench.sh [bench | fuzz | NAME...]
#   no argument: everything; "bench": the benchmarks only; "fuzz": the fuzz
#   targets only; NAME: those benchmarks only (games_bench, kill_install, ...).
# FUZZ_SECONDS sets how long each fuzz target runs (default 30; 0 skips them).
# Crash and leak files of the fuzzers go to FUZZ_ARTIFACTS (default a fresh
# folder under TMPDIR, kept only when something landed there).
# BUILD_DIR is the build folder (default build), JOBS the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=${JOBS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}
BUILD=${BUILD_DIR:-build}
RUN_BENCH=1 RUN_FUZZ=1
ONLY=()
case "${1:-}" in
  "") ;;
  bench) RUN_FUZZ=0 ;;
  fuzz) RUN_BENCH=0 ;;
  -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
  *) RUN_FUZZ=0; ONLY=("$@") ;;
esac

# Each part's output is kept here for the closing table.
LOGS=$(mktemp -d "${TMPDIR:-/tmp}/bench-logs.XXXXXX")
trap 'rm -rf "$LOGS"' EXIT
PARTS=()
failed=()

wanted() {
  [ ${#ONLY[@]} -eq 0 ] && return 0
  local n
  for n in "${ONLY[@]}"; do [ "$n" = "$1" ] && return 0; done
  return 1
}

# run_part NAME COMMAND...: runs it, shows and keeps its output; a part that
# fails is reported and the run goes on, the exit status says it.
run_part() {
  local name=$1
  shift
  echo "== $name"
  PARTS+=("$name")
  if ! "$@" | tee "$LOGS/$name.out"; then
    echo "$name failed"
    failed+=("$name")
  fi
}

if [ "$RUN_BENCH" = 1 ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSUITE_BENCH=ON >/dev/null
  BENCHES=$(cmake --build "$BUILD" --target help | sed -n 's/^\([A-Za-z0-9_]*_bench\):.*/\1/p' | sort -u)
  SELECTED=()
  for b in $BENCHES; do wanted "$b" && SELECTED+=("$b"); done
  for n in "${ONLY[@]}"; do
    case $n in kill_install | idle_probe | idle_world) continue ;; esac
    grep -qx "$n" <<<"$BENCHES" || echo "no benchmark named $n" >&2
  done
  [ ${#SELECTED[@]} -gt 0 ] && cmake --build "$BUILD" -j "$JOBS" --target "${SELECTED[@]}"
  # Window benchmarks draw offscreen where there is no display.
  [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
  for b in "${SELECTED[@]}"; do
    case $b in
      # Its cases are arguments: the transport and paints alone, then with
      # a handler that does some work for each post.
      kit_flood_ping_bench)
        run_part "$b" "$BUILD/bin/$b" --work-us 0
        run_part "${b}_20us" "$BUILD/bin/$b" --work-us 20 ;;
      *) run_part "$b" "$BUILD/bin/$b" ;;
    esac
  done
  if wanted kill_install; then
    # The updater is no benchmark target: built here, as the idle part builds its programs.
    if cmake --build "$BUILD" -j "$JOBS" --target Renovo; then
      run_part kill_install bench/updater/kill_install.sh 50 "$BUILD"
    else
      echo "kill_install: the updater did not build"
      failed+=(kill_install)
    fi
  fi
  # Idle cost: the engine and workers alone after a call, then the signed-in
  # suite in the demo's world (its programs and tools are built here too).
  if wanted idle_probe || wanted idle_world; then
    if cmake --build "$BUILD" -j "$JOBS" --target idle_probe Kindral Tendrix Renovo Ludorix Parlix messra-server \
         messra-world demo-account demo-friends DemoGame; then
      wanted idle_probe && run_part idle_probe bench/idle/idle_cost.sh idle-probe -- "$BUILD/bin/idle_probe"
      wanted idle_world && run_part idle_world bench/idle/idle_world.sh "$BUILD"
    else
      echo "idle cost: its programs did not build"
      failed+=(idle_cost)
    fi
  fi
fi

FUZZ_SECONDS=${FUZZ_SECONDS:-30}
if [ "$RUN_FUZZ" = 1 ] && [ "$FUZZ_SECONDS" != "0" ] && command -v clang++ >/dev/null; then
  FUZZ=$(realpath -m "${BUILD}-fuzz")
  CC=clang CXX=clang++ cmake -S . -B "$FUZZ" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSUITE_WERROR=OFF -DGAMES_FUZZ=ON -DSUITE_FUZZ=ON >/dev/null
  FUZZERS=$(cmake --build "$FUZZ" --target help | sed -n 's/^\([A-Za-z0-9_]*Fuzz\):.*/\1/p' | sort -u)
  [ -n "$FUZZERS" ] && cmake --build "$FUZZ" -j "$JOBS" --target $FUZZERS
  # Never the checkout: the fuzzers run from this folder and write their
  # crash files into it.
  ARTIFACTS=${FUZZ_ARTIFACTS:-$(mktemp -d "${TMPDIR:-/tmp}/fuzz-artifacts.XXXXXX")}
  mkdir -p "$ARTIFACTS"
  ARTIFACTS=$(realpath "$ARTIFACTS")
  for f in $FUZZERS; do
    corpus="$FUZZ/corpus/$f"
    mkdir -p "$corpus"
    seeds="${f%%_*}/fuzz/seeds/${f#*_}"  # games_UpdateListFuzz: games/fuzz/seeds/UpdateListFuzz
    [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
    echo "== $f (${FUZZ_SECONDS}s)"
    log="$FUZZ/$f.log"
    if (cd "$ARTIFACTS" && "$FUZZ/bin/$f" -max_total_time="$FUZZ_SECONDS" -artifact_prefix="$ARTIFACTS/$f-" \
          "$corpus" >"$log" 2>&1); then
      grep -E '^#[0-9]+.*(DONE|cov:)' "$log" | tail -1
      tail -1 "$log"
    else
      echo "$f failed; its whole output:"
      cat "$log"
      failed+=("$f")
    fi
  done
  if [ -z "$(ls -A "$ARTIFACTS")" ]; then
    [ -n "${FUZZ_ARTIFACTS:-}" ] || rmdir "$ARTIFACTS"
  else
    echo "fuzz crash files: $ARTIFACTS"
  fi
fi

if [ ${#PARTS[@]} -gt 0 ]; then
  echo "== figures against their goals"
  table=()
  for name in "${PARTS[@]}"; do table+=("$name" "$LOGS/$name.out"); done
  bench/support/goal_table.sh "${table[@]}"
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
