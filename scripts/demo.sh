#!/usr/bin/env bash
# Runs the suite on this machine: builds it, lays out an install root in ./stage
# and updates it from version 1.0.0 to 1.0.1 over a loopback web server, the way
# the IM client drives the updater: a background run that downloads the package,
# then the run that installs it and starts the launcher.
#
#   scripts/demo.sh [--no-build]
# BUILD_DIR (default build) and DEMO_STAGE (default stage) name the folders;
# --no-build uses the build as it is. Exits non-zero when the update fails.
set -euo pipefail
cd "$(dirname "$0")/.."
REPO=$(pwd)

BUILD=$(realpath -m "${BUILD_DIR:-build}")
STAGE=$(realpath -m "${DEMO_STAGE:-stage}")
SERVER="$STAGE.server"
OLD=1.0.0
NEW=1.0.1
BUILD_FIRST=1
[ "${1:-}" = "--no-build" ] && BUILD_FIRST=0

say() { printf '%s\n' "$*"; }
fail() { say "demo: FAILED: $*" >&2; exit 1; }

if [ "$BUILD_FIRST" = 1 ]; then
  scripts/deps.sh
  say "== building (this takes a while the first time)"
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  JOBS=$(( $(nproc) < 4 ? $(nproc) : 4 ))
  available=$(cmake --build "$BUILD" --target help | sed -n 's/^\([A-Za-z0-9_]*\):.*/\1/p')
  targets=()
  for t in Kindral Tendrix Renovo Ludorix Parlix uikit_shot; do
    grep -qx "$t" <<<"$available" && targets+=("$t")
  done
  cmake --build "$BUILD" -j "$JOBS" --target "${targets[@]}" >/dev/null
fi

# Without a display the windows are drawn offscreen.
[ -z "${DISPLAY:-}" ] && export QT_QPA_PLATFORM=offscreen

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # Programs the road started from the root (the launcher starts the game centre once it exists).
  for exe in /proc/[0-9]*/exe; do
    target=$(readlink "$exe" 2>/dev/null) || continue
    case "$target" in "$STAGE"/*)
      pid=${exe#/proc/}; kill "${pid%/exe}" 2>/dev/null || true ;;
    esac
  done
}
trap cleanup EXIT

say "== staging version $OLD into $STAGE"
rm -rf "$STAGE" "$SERVER"
SUITE_VERSION=$OLD scripts/stage.sh "$BUILD" "$STAGE"
UPDATER="$STAGE/bin/Updater($OLD)/Renovo.exe"
[ -x "$UPDATER" ] || fail "the updater is not built ($BUILD/bin/Updater)"
[ -x "$STAGE/Kindral.exe" ] || fail "the launcher is not built ($BUILD/bin/Kindral.exe)"

# Until the game centre is built, a stand-in at its place records how the
# launcher started it (the launcher tidies the layout only when it is there).
STANDIN=0
if [ ! -e "$STAGE/bin/Ludorix.exe" ]; then
  STANDIN=1
  printf '#!/bin/sh\n# Stands in for the game centre: records its arguments.\nprintf "[%%s]" "$@" > "$(dirname "$0")/../gamecentre.started"\n' \
    > "$STAGE/bin/Ludorix.exe"
  chmod +x "$STAGE/bin/Ludorix.exe"
fi

# The loopback web server over the demo server folder.
mkdir -p "$SERVER/packages"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$SERVER" >"$STAGE.http.log" 2>&1 &
pids+=($!)
PORT=""
for _ in $(seq 100); do
  PORT=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$STAGE.http.log" | head -1)
  [ -n "$PORT" ] && break
  sleep 0.1
done
[ -n "$PORT" ] || fail "the web server did not start: $(cat "$STAGE.http.log")"
URL="http://127.0.0.1:$PORT"
sed -i "s|^UpdateURL=.*|UpdateURL=$URL/list.txt\r|" "$STAGE/mivoraupdate.ini"

# The game centre's list of two games with their skins, served here; the
# skins are staged as well, so their digests match and nothing is fetched again.
if [ "$STANDIN" = 0 ]; then
  python3 scripts/demo_gameskins.py "$SERVER" "$STAGE/bin" "$URL"
  sed -i "s|^GameListUrl=.*|GameListUrl=$URL/gamelist.ini\r|" "$STAGE/bin/app.ini"
fi

# Version 1.0.1: the programs of this build, the next updater folder and the two
# ini files, in a Zip archive made with 7-Zip; listed with its size and SHA-1.
PKG="$SERVER/build-$NEW"
mkdir -p "$PKG/bin/Updater($NEW)"
cp "$STAGE/Kindral.exe" "$PKG/"
[ -f "$STAGE/bin/Tendrix.exe" ] && cp "$STAGE/bin/Tendrix.exe" "$PKG/bin/"
cp "$UPDATER" "$PKG/bin/Updater($NEW)/Renovo.exe"
printf '[Setting]\r\nVersion=%s\r\nUpdaterPath=Updater(%s)\\Renovo.exe\r\nUpdateURL=%s/list.txt\r\n[updater]\r\nCheckVer=1\r\n' \
  "$NEW" "$NEW" "$URL" > "$PKG/mivoraupdate.ini"
printf '[Ludorix]\r\nPath=bin\\Ludorix.exe\r\n' > "$PKG/Launcher.ini"
(cd "$PKG" && 7z a -tzip -bd "$SERVER/packages/$NEW.zip" . >/dev/null)
rm -rf "$PKG"
SIZE=$(stat -c %s "$SERVER/packages/$NEW.zip")
SHA1=$(sha1sum "$SERVER/packages/$NEW.zip" | cut -d' ' -f1)
printf '%s -force main -url:%s/packages/%s.zip -size:%s -sha1:%s\n' "$NEW" "$URL" "$NEW" "$SIZE" "$SHA1" \
  > "$SERVER/list.txt"

say "== server $URL: list.txt lists $NEW (package $SIZE bytes, SHA-1 $SHA1)"

LOGS="$STAGE/logs"
mkdir -p "$LOGS"
LOG_DIR="$STAGE/bin/Updater($OLD)/UPLog"
# Keeps each log of the updater: the launcher prunes the old updater folder,
# logs included, at the end of the road. A hard link survives that.
keep_new_logs() {
  for f in "$LOG_DIR"/*.log; do
    [ -f "$f" ] || continue
    [ -e "$LOGS/$(basename "$f")" ] || ln "$f" "$LOGS/$(basename "$f")" 2>/dev/null || cp "$f" "$LOGS/"
  done
}
# run_updater <name> <seconds> <args...>: runs it to its end, keeping its log.
run_updater() {
  local name=$1 seconds=$2
  shift 2
  "$UPDATER" "$@" >"$STAGE.$name.out" 2>&1 &
  local pid=$!
  pids+=("$pid")
  local waited=0
  while kill -0 "$pid" 2>/dev/null; do
    keep_new_logs
    if [ "$waited" -ge $((seconds * 10)) ]; then
      kill "$pid" 2>/dev/null || true
      fail "the updater ($name) did not end within ${seconds}s"
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  keep_new_logs
  wait "$pid" || true
}
print_log() {  # the updater's logs (UTF-16LE), without time, ids and source lines
  for f in "$LOGS"/*.log; do
    [ -f "$f" ] || continue
    say "   --- $(basename "$f")"
    iconv -f UTF-16 -t UTF-8 "$f" | tr -d '\r' |
      sed -E 's/^\[(....)\]\[[^]]*\]\[pid:[0-9]+\]\[tid:[0-9]+\](\[[^]]*\])?/\1 /' |
      grep -vE 'Schedule|CCurlWorkshop::Init' | sed 's/^/   /'
  done
}

say "== mode 1: the IM client's background check downloads the package"
say "   $ Renovo.exe -p <root> -m 1 -h"
run_updater mode1 60 -p "$STAGE" -m 1 -h
[ -f "$STAGE/patch/$NEW.dat" ] || { print_log; fail "mode 1 downloaded nothing into $STAGE/patch"; }
say "   downloaded: patch/$NEW.dat ($(stat -c %s "$STAGE/patch/$NEW.dat") bytes)"
grep -q "^Version=$OLD" "$STAGE/mivoraupdate.ini" || fail "mode 1 changed the installed version"

# The IM client counts down before the restart; a log file is named by the
# second its run starts, so the next run must not start in the same second.
start=$(date +%s)
while [ "$(date +%s)" = "$start" ]; do sleep 0.1; done

say "== mode 2: after the IM client quits, the updater installs and starts the launcher"
say "   $ Renovo.exe -p <root> -m 2 -l Kindral.exe"
run_updater mode2 90 -p "$STAGE" -m 2 -l Kindral.exe

INSTALLED=$(sed -n 's/^Version=\([^\r]*\).*/\1/p' "$STAGE/mivoraupdate.ini" | head -1)
if [ "$INSTALLED" != "$NEW" ]; then
  print_log
  fail "installed version is '$INSTALLED', expected $NEW"
fi
# The launcher keeps only the installed version's updater folder, then starts
# the game centre. An updater folder whose updater still ran when the launcher
# pruned stays, as on Windows, until the next start.
for _ in $(seq 100); do
  if [ "$STANDIN" = 1 ]; then
    [ -f "$STAGE/gamecentre.started" ] && break  # started after the pruning
  else
    [ -d "$STAGE/bin/Updater($OLD)" ] || break
  fi
  sleep 0.1
done

say ""
say "== what happened"
say "   version before: $OLD   after: $INSTALLED   (mivoraupdate.ini)"
say "   files installed from the package:"
7z l -slt "$SERVER/packages/$NEW.zip" | sed -n 's/^Path = //p' | tail -n +2 | sort | while read -r entry; do
  case "$entry" in
    mivoraupdate.ini|Launcher.ini) say "     $entry (moved into place last)" ;;
    *) [ -f "$STAGE/$entry" ] && say "     $entry" ;;
  esac
done
if [ ! -d "$STAGE/bin/Updater($OLD)" ]; then
  say "   launcher: ran, kept bin/Updater($NEW) and pruned bin/Updater($OLD)"
  LAUNCHER_OK=1
elif [ "$STANDIN" = 1 ] && [ -f "$STAGE/gamecentre.started" ]; then
  say "   launcher: ran and kept bin/Updater($NEW); bin/Updater($OLD) stays until the next start (its updater was still running)"
  LAUNCHER_OK=1
else
  say "   launcher: did not run (bin/Updater($OLD) is still there)"
  LAUNCHER_OK=0
fi
if [ "$STANDIN" = 0 ]; then
  say "   game centre: started by the launcher from bin/Ludorix.exe"
  # The fetched list replaces bin/gamelist.ini (UTF-16) once it has arrived.
  GAMES=0
  for _ in $(seq 100); do
    GAMES=$(iconv -f UTF-16 -t UTF-8 "$STAGE/bin/gamelist.ini" 2>/dev/null | grep -c '^Id=' || true)
    [ "$GAMES" -gt 0 ] && break
    sleep 0.1
  done
  if [ "$GAMES" -gt 0 ]; then
    say "   game centre: fetched its list of $GAMES games from $URL/gamelist.ini"
  else
    say "   game centre: its game list from $URL/gamelist.ini has not arrived"
  fi
elif [ -f "$STAGE/gamecentre.started" ]; then
  say "   game centre: not built yet; the stand-in at bin/Ludorix.exe was started with arguments $(cat "$STAGE/gamecentre.started")"
else
  say "   game centre: not built yet, and the stand-in at bin/Ludorix.exe was not started"
  LAUNCHER_OK=0
fi

SHOTS="$STAGE/screenshots"
mkdir -p "$SHOTS"
SHOT_TOOL="$BUILD/bin/uikit_shot"
if [ -x "$SHOT_TOOL" ]; then
  for layout in MainDlg TVMsgBox; do
    QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$SHOT_TOOL" "$STAGE/bin/Updater($NEW)/skin" "$layout.xml" \
      "$SHOTS/$layout.png" >/dev/null 2>&1 || true
  done
fi
say "   screenshots of the updater's windows: $(ls "$SHOTS"/*.png 2>/dev/null | tr '\n' ' ' || true)"
[ -n "$(ls "$SHOTS"/*.png 2>/dev/null)" ] || say "     (none: the window shot tool is not built)"
say "   updater logs (UTF-16LE), kept in $LOGS; written in bin/Updater($OLD)/UPLog"
print_log

[ "$LAUNCHER_OK" = 1 ] || fail "the launcher was not started at the end of the update"
say ""
say "demo: the suite updated itself from $OLD to $NEW"
