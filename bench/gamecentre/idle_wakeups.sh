#!/usr/bin/env bash
# Wake-ups of the idle game centre, start by start: Ludorix.exe runs offscreen
# on a temporary install root (no network lists), starting the tests' stand-in
# for the IM client as it starts the client (SELF=1: with "--self", starting
# none), settles, and is then measured over a window: the voluntary context switches
# of its user-interface thread (each one a sleep that ended in a wake-up) and
# those of all its threads, per second. The goal is at most 1.2 wake-ups a
# second of the user-interface thread in every start.
#
#   bench/gamecentre/idle_wakeups.sh [build-dir]
# LUDORIX_EXE measures another build of the program; XVFB=1 runs it on a
# private Xvfb display instead of offscreen (its start is then as quick as on
# a desktop, which decides how its timers fall). LIST_URL names the game
# list to fetch (a refused address makes the fetch retry for a while, which
# moves the games library's timer). STARTS (default 6), SETTLE (seconds, default 8) and WINDOW (seconds,
# default 20) change the run. Everything it starts is ended by process id.
set -euo pipefail
cd "$(dirname "$0")/../.."
REPO=$(pwd)
BUILD=$(realpath -m "${1:-build}")
STARTS=${STARTS:-6} SETTLE=${SETTLE:-8} WINDOW=${WINDOW:-20}
GOAL=1.2
EXE=${LUDORIX_EXE:-$BUILD/bin/Ludorix.exe}
STANDIN="$BUILD/bin/ludorix_im_standin"
for t in "$EXE" "$STANDIN"; do
  [ -x "$t" ] || { echo "idle_wakeups: $t is not built" >&2; exit 1; }
done
ARGS=()
[ "${SELF:-0}" = 1 ] && ARGS=(--self)

WORK=$(mktemp -d /tmp/ldx-idle-XXXXXX)
PID="" XVFB_PID=""
cleanup() {
  local p
  for p in $PID $XVFB_PID; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

QPA=(QT_QPA_PLATFORM=offscreen)
if [ "${XVFB:-0}" = 1 ]; then
  display=$((200 + RANDOM % 500))
  Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 50); do xdpyinfo -display ":$display" >/dev/null 2>&1 && break; sleep 0.1; done
  QPA=(QT_QPA_PLATFORM=xcb DISPLAY=":$display")
fi

switches() {  # <status file> -> voluntary switches
  awk '/^voluntary_ctxt_switches/ { print $2 }' "$1" 2>/dev/null || echo 0
}
all_switches() {  # every thread of $PID
  local sum=0 t
  for t in /proc/"$PID"/task/*/status; do sum=$((sum + $(switches "$t"))); done
  echo "$sum"
}

worst=0
for start in $(seq 1 "$STARTS"); do
  ROOT="$WORK/run$start"
  mkdir -p "$ROOT/bin/skin" "$ROOT/xdg" "$ROOT/runtime"
  chmod 700 "$ROOT/runtime"
  cp "$EXE" "$ROOT/bin/Ludorix.exe"
  cp "$STANDIN" "$ROOT/bin/Parlix.exe"
  ln -s "$REPO/skins/gamecentre" "$ROOT/bin/skin/gamecentre"
  printf '[Setting]\r\nSkinPath=skin\\gamecentre\r\nGameListUrl=%s\r\n' "${LIST_URL:-}" >"$ROOT/bin/app.ini"
  printf '[Setting]\r\nVersion=1.0.0\r\n' >"$ROOT/mivoraupdate.ini"
  printf '[Config]\r\nNeedFreshIcon1=0\r\n' >"$ROOT/preference.ini"
  env "${QPA[@]}" XDG_RUNTIME_DIR="$ROOT/runtime" XDG_CONFIG_HOME="$ROOT/xdg" \
    XDG_DATA_HOME="$ROOT/xdg" XDG_CACHE_HOME="$ROOT/xdg" XDG_STATE_HOME="$ROOT/xdg" \
    "$ROOT/bin/Ludorix.exe" "${ARGS[@]}" >"$ROOT/out.txt" 2>&1 &
  PID=$!
  sleep "$SETTLE"
  [ -d "/proc/$PID" ] || { echo "start $start: the game centre ended early" >&2; cat "$ROOT/out.txt" >&2; exit 1; }
  ui0=$(switches "/proc/$PID/task/$PID/status") all0=$(all_switches)
  sleep "$WINDOW"
  ui1=$(switches "/proc/$PID/task/$PID/status") all1=$(all_switches)
  kill "$PID" 2>/dev/null || true
  wait "$PID" 2>/dev/null || true
  PID=""
  # The stand-in stays until it is ended; it was started by the game centre.
  for p in $(find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$ROOT/bin/Parlix.exe" -printf '%h\n' 2>/dev/null |
    sed 's|^/proc/||'); do
    kill "$p" 2>/dev/null || true
  done
  ui=$(awk -v a="$ui0" -v b="$ui1" -v w="$WINDOW" 'BEGIN { printf "%.2f", (b - a) / w }')
  all=$(awk -v a="$all0" -v b="$all1" -v w="$WINDOW" 'BEGIN { printf "%.2f", (b - a) / w }')
  echo "start $start: ui-thread wakeups/s=$ui all-threads wakeups/s=$all"
  worst=$(awk -v a="$worst" -v b="$ui" 'BEGIN { print (b > a) ? b : a }')
done
verdict=$(awk -v w="$worst" -v g="$GOAL" 'BEGIN { print (w <= g) ? "met" : "missed" }')
echo "worst start: ui-thread wakeups/s=$worst (goal <= $GOAL: $verdict)"
