#!/usr/bin/env bash
# Kills the updater (SIGKILL) at random moments while it installs a package of
# about 80 MB, checks the install, runs the updater again to its end and checks
# again; prints the broken installs (goal: 0). Only kills that meet a live
# updater count. Not part of CI. Both counts end as goal lines (goal.sh).
#
# Broken after a kill: the version file names a version whose files are not
# all in place, or that version's updater folder lacks the updater.
# Broken after the next run: anything but the new version whole, with its
# updater folder whole and no temporary ("<name>.<digits>") left anywhere.
#
# Usage: bench/updater/kill_install.sh [live kills (50)] [build folder (build)]
set -euo pipefail
cd "$(dirname "$0")/../.."
KILLS=${1:-50}
BUILD=$(realpath "${2:-build}")
WORK=$(mktemp -d)
SERVER=
REPORTED=0
. bench/support/goal.sh
# Every way out prints both figures, "none" when the run gave none.
report() {
  REPORTED=1
  goal_line "updater installs broken right after a kill mid-install, of $KILLS kills" "$1" "" "<=" 0
  goal_line "updater installs still broken after the next run, of $KILLS kills" "$2" "" "<=" 0
}
cleanup() {
  [ "$REPORTED" = 1 ] || report none none
  [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen

# A loopback server for the update list and the package.
mkdir -p "$WORK/srv/p"
python3 - "$WORK/srv" "$WORK/port" <<'PY' &
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
handler.func.log_message = lambda *a: None
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
open(sys.argv[2] + ".tmp", "w").write(str(server.server_port))
import os; os.rename(sys.argv[2] + ".tmp", sys.argv[2])
server.serve_forever()
PY
SERVER=$!
for _ in $(seq 100); do [ -f "$WORK/port" ] && break; sleep 0.1; done
URL="http://127.0.0.1:$(cat "$WORK/port")"

# Version 1.0.0 of the suite with its updater.
T=$WORK/template
UPD="$T/bin/Updater(1.0.0)"
mkdir -p "$UPD"
cp "$BUILD/bin/Updater/Renovo.exe" "$UPD/"
cp -r skins/updater "$UPD/skin"
ln -s /usr/lib/p7zip/7z.so "$UPD/7z.so"
cp "$BUILD/bin/libplatform.so" "$BUILD/bin/libuikit.so" "$T/bin/"
echo "app 1.0.0" > "$T/bin/app.txt"
printf '[Setting]\r\nVersion=1.0.0\r\nUpdateURL=%s/list.txt\r\n' "$URL" > "$T/mivoraupdate.ini"

# The package of 1.0.1: forty files of 2 MB, a changed file, the version file.
P=$WORK/package
mkdir -p "$P/bin/data" "$P/bin/Updater(1.0.1)"
for i in $(seq 40); do head -c 2000000 /dev/urandom > "$P/bin/data/f$i.bin"; done
echo "app 1.0.1" > "$P/bin/app.txt"
echo "updater 1.0.1" > "$P/bin/Updater(1.0.1)/notes.txt"
printf '[Setting]\r\nVersion=1.0.1\r\nUpdateURL=%s/list.txt\r\n' "$URL" > "$P/mivoraupdate.ini"
(cd "$P" && 7z a -tzip -mx=0 -bd -bso0 -bsp0 "$WORK/srv/p/101.dat" . >/dev/null)
SIZE=$(stat -c %s "$WORK/srv/p/101.dat")
SHA1=$(sha1sum "$WORK/srv/p/101.dat" | cut -d' ' -f1)
echo "1.0.1 main -url:$URL/p/101.dat -size:$SIZE -sha1:$SHA1" > "$WORK/srv/list.txt"
echo "package: $((SIZE / 1000000)) MB"

R=$WORK/root
fresh_root() {
  rm -rf "$R"
  cp -a "$T" "$R"
  # Already downloaded: the kills fall in the installation.
  mkdir -p "$R/patch"
  cp "$WORK/srv/p/101.dat" "$R/patch/1.0.1.dat"
}
version() { sed -n 's/^Version=\([0-9.]*\).*/\1/p' "$R/mivoraupdate.ini" | head -1; }
# Whole when every file of the version it names is in place.
whole() {
  local v
  v=$(version)
  case "$v" in
    1.0.0) grep -qx "app 1.0.0" "$R/bin/app.txt" && [ -x "$R/bin/Updater(1.0.0)/Renovo.exe" ] ;;
    1.0.1)
      (cd "$P" && find . -type f | while read -r f; do cmp -s "$f" "$R/$f" || { echo "differs: $f"; exit 1; }; done) &&
        cmp -s "$UPD/Renovo.exe" "$R/bin/Updater(1.0.1)/Renovo.exe" ;;
    *) return 1 ;;
  esac
}
temporaries() { find "$R" -regextype posix-extended -regex '.*/[^/]+\.[0-9]+' | grep -v '/skin/' || true; }
run_updater() { "$R/bin/Updater(1.0.0)/Renovo.exe" -p "$R" -m 2 -h >/dev/null 2>&1; }

# How long one whole installation takes, to spread the kills over it: the
# first run is cold (files not yet cached), so the span is the longest of
# three warm runs after it.
fresh_root
run_updater
whole || { echo "an uninterrupted run does not install the package"; exit 1; }
SPAN_MS=0
for _ in 1 2 3; do
  fresh_root
  start=$(date +%s%N)
  run_updater
  took=$(( ($(date +%s%N) - start) / 1000000 ))
  [ "$took" -gt "$SPAN_MS" ] && SPAN_MS=$took
done
echo "one warm installation: ${SPAN_MS} ms"

# Only a kill that met a live updater counts (its status is then 128 + 9);
# one that came after the end is tried again, up to four tries a kill.
landed=0
missed=0
broken_after_kill=0
broken_after_rerun=0
while [ "$landed" -lt "$KILLS" ] && [ $((landed + missed)) -lt $((KILLS * 4)) ]; do
  fresh_root
  "$R/bin/Updater(1.0.0)/Renovo.exe" -p "$R" -m 2 -h >/dev/null 2>&1 &
  pid=$!
  delay=$(( RANDOM * SPAN_MS / 32768 ))
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  kill -9 "$pid" 2>/dev/null || true
  status=0
  wait "$pid" 2>/dev/null || status=$?
  if [ "$status" -ne 137 ]; then
    missed=$((missed + 1))
    continue
  fi
  landed=$((landed + 1))
  k=$landed
  if ! whole; then
    broken_after_kill=$((broken_after_kill + 1))
    echo "kill $k at ${delay} ms: broken install (version $(version))"
  fi
  run_updater
  left=$(temporaries)
  if [ "$(version)" != "1.0.1" ] || ! whole || [ -n "$left" ]; then
    broken_after_rerun=$((broken_after_rerun + 1))
    echo "kill $k at ${delay} ms: the next run left version $(version) ${left:+and temporaries: $left}"
  fi
done
echo "kills of a live updater: $landed (after its end, not counted: $missed);" \
  "broken installs after a kill: $broken_after_kill; after the next run: $broken_after_rerun"
# Too few kills met a live updater: the counts say nothing.
if [ "$landed" -lt "$KILLS" ]; then
  echo "only $landed of $KILLS kills met a live updater"
  report none none
else
  report "$broken_after_kill" "$broken_after_rerun"
fi
