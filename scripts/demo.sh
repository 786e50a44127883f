#!/usr/bin/env bash
# Runs the whole suite on this machine, as a user sees it:
#  1. builds it, lays out an install root of version 1.0.0 in ./stage, starts a
#     loopback web server (nginx: the suite's update list and package, the game
#     list, a game's install list and package, skin archives, web pages) and a
#     private XMPP server (Prosody) seeded with a small demo world;
#  2. starts the launcher as a desktop entry would: the game centre starts the
#     IM client, whose check finds 1.0.1; the updater installs it and restarts
#     the launcher; the game centre comes back and the IM client signs in;
#  3. the game centre mirrors the IM client; pictures of both main windows;
#     two friends are signed in (one away); one writes to the user, who opens
#     the unread chats from the game centre (a friend's offline message, the
#     group's message, the friend's) and answers; the friend answers back;
#  4. a driver clicks through installing and starting the demo game;
#  5. a report. With a display everything stays up until the game centre is
#     quit from its menu; without one the run happens on a private Xvfb and
#     ends with the report (exit 0, or non-zero naming the step that failed).
#
#   scripts/demo.sh [--no-build]
# BUILD_DIR (default build) and DEMO_STAGE (default stage) name the folders;
# runs with stages of their own may go side by side. Each wait ends at its
# event; its bound is for a loaded machine and only a fault runs it out.
# DEMO_PENDING lists road steps (the keys of `missed` below) that are reported
# as not done yet instead of failing the run, for parts still being built.
set -euo pipefail
cd "$(dirname "$0")/.."
REPO=$(pwd)

BUILD=$(realpath -m "${BUILD_DIR:-build}")
STAGE=$(realpath -m "${DEMO_STAGE:-stage}")
OUT="$BUILD/bin"
SERVER="$STAGE/server"      # what the web server serves
RUN="$STAGE/run"            # servers' pids, temp files, data; the suite's XDG folders
LOGS="$STAGE/logs"
SHOTS="$STAGE/screenshots"
GAMES="$STAGE/Games"        # where the game centre installs games
OLD=1.0.0
NEW=1.0.1
GAME_ID=1
ACCOUNT=demo PASSWORD=demo123
BUILD_FIRST=1
[ "${1:-}" = "--no-build" ] && BUILD_FIRST=0
PENDING=${DEMO_PENDING-""}
# This run's own name for what runs on the machine beside other runs: the game
# centre takes any running process of a game's program name as that game.
RUN_TAG=$$
GAME_PROGRAM="DemoGame-$RUN_TAG.exe"

say() { printf '%s\n' "$*"; }
step() { say ""; say "== $*"; }
FAILED=()
NOTYET=()
XVFB_PID=""
SHORT_RUNTIME=""
die() {
  say "demo: FAILED: $*" >&2
  if [ -n "$XVFB_PID" ] && ! kill -0 "$XVFB_PID" 2>/dev/null; then
    local status=0
    wait "$XVFB_PID" || status=$?
    say "demo: the private X server had ended (status $status): $(tail -3 "$RUN/xvfb.out")" >&2
  fi
  exit 1
}
# missed <key> <text>: a road step that did not happen.
missed() {
  if [[ " $PENDING " == *" $1 "* ]]; then
    NOTYET+=("$2")
    say "   not yet: $2"
  else
    FAILED+=("$2")
    say "   FAILED: $2"
  fi
}
# wait_for <seconds> <command...>: polls the command every 0.3 s. Each wait
# below has a bound that a loaded machine meets (the suite's programs take
# many seconds to start at a load of 70), and a check cheap enough to poll:
# no process per running process.
wait_for() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  while [ "$SECONDS" -lt "$end" ]; do
    "$@" 2>/dev/null && return 0
    sleep 0.3
  done
  return 1
}
. scripts/nginx_conf.sh
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
ini_value() { sed -n "s/^$2=\\([^\r]*\\).*/\\1/p" "$1" 2>/dev/null | head -1; }
installed_version() { ini_value "$STAGE/mivoraupdate.ini" Version; }
# The suite's logs are UTF-16LE.
log_text() { for f in "$@"; do [ -f "$f" ] && iconv -f UTF-16 -t UTF-8 "$f" 2>/dev/null | tr -d '\r'; done; return 0; }
centre_log() { log_text "$STAGE"/bin/UPLog/LDX*.log; }
im_log() { log_text "$STAGE"/bin/UPLog/IM*.log; }
centre_log_has() { grep -q -- "$1" <<<"$(centre_log)"; }
im_log_has() { grep -qi -- "$1" <<<"$(im_log)"; }
# "<pid> <program>" of every process whose program lies under a folder; one
# command for all processes, as starting one per process is slow under load.
# (Processes end while find reads them: its status says nothing.)
processes_under() {
  { find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$1/*" -printf '%h %l\n' 2>/dev/null || true; } |
    sed 's|^/proc/||'
}
stage_idle() { [ -z "$(processes_under "$STAGE")" ]; }
running_from_stage() {  # running_from_stage <path under the stage>
  local list
  list=$(processes_under "$STAGE")
  grep -q " $STAGE/$1\$" <<<"$list"
}

if [ "$BUILD_FIRST" = 1 ]; then
  scripts/deps.sh
  step "building (this takes a while the first time)"
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  JOBS=$(( $(nproc) < 4 ? $(nproc) : 4 ))
  available=$(cmake --build "$BUILD" --target help | sed -n 's/^\([A-Za-z0-9_-]*\):.*/\1/p')
  targets=()
  # The IM skin's drawn pictures and the pinyin table are made apart from the programs.
  for t in Kindral Tendrix Renovo Ludorix Parlix uikit_shot messra-server messra-world DemoGame demo-account \
           demo-driver demo-friends setvara_res utilon_pinyin_table; do
    grep -qx -- "$t" <<<"$available" && targets+=("$t")
  done
  cmake --build "$BUILD" -j "$JOBS" --target "${targets[@]}" >/dev/null
fi

# Everything this run starts, stopped by process id at the end.
pids=()
cleanup() {
  set +e
  local pid program
  # Programs running from the install root first (the suite restarts itself),
  # while their display is still there: the X server is among the pids.
  processes_under "$STAGE" | while read -r pid program; do kill "$pid" 2>/dev/null; done
  wait_for 30 stage_idle
  processes_under "$STAGE" | while read -r pid program; do kill -KILL "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do [ "$pid" = "$XVFB_PID" ] || kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do [ "$pid" = "$XVFB_PID" ] || wait "$pid" 2>/dev/null; done
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
  fi
  [ -z "$SHORT_RUNTIME" ] || rm -rf "$SHORT_RUNTIME"
}
trap cleanup EXIT

step "1. staging version $OLD into $STAGE"
# A web server an earlier run left: only that one, as its pid may since be another program's.
for running in "$STAGE"/run/*.pid; do
  [ -f "$running" ] || continue
  pid=$(cat "$running")
  [[ "$pid" =~ ^[0-9]+$ ]] && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "-c $RUN/nginx.conf" &&
    kill "$pid" 2>/dev/null || true
done
rm -rf "$STAGE"
mkdir -p "$SERVER" "$RUN/tmp" "$LOGS" "$SHOTS" "$GAMES"
[ -x "$OUT/DemoGame" ] || die "the demo game is not built ($OUT/DemoGame)"

# The loopback web server comes first: the game list names its address. It
# serves ranges for resumed downloads; the statistics and network-log posts
# are answered with 204. A port another program took between our look and
# nginx's bind is left for another; the answer must be this run's server.
echo "$RUN_TAG" > "$SERVER/run.txt"
# The suite's package comes at the rate its address in the update list names
# (the package is made below, once the server's address is known): on
# loopback the whole update takes under a second, too short for the updater's
# progress window to be found and pictured on a loaded machine.
SLOW_LOCATIONS='    location /games/ { limit_rate 128; }
    location /packages/ { limit_rate $arg_rate; }'
NGINX_PID=""
serves_this_run() { [ "$(curl -sf "$URL/run.txt" 2>/dev/null)" = "$RUN_TAG" ]; }
web_server_settled() { serves_this_run || ! kill -0 "$NGINX_PID" 2>/dev/null; }
for _ in 1 2 3; do
  PORT=$(free_port)
  URL="http://127.0.0.1:$PORT"
  write_nginx_conf "$RUN" "$SERVER" "$PORT" "  charset utf-8;" "$SLOW_LOCATIONS"
  nginx -p "$RUN" -e "$RUN/nginx-error.log" -c "$RUN/nginx.conf" >"$RUN/nginx.out" 2>&1 &
  NGINX_PID=$!
  wait_for 60 web_server_settled || true
  serves_this_run && break
  kill "$NGINX_PID" 2>/dev/null || true
  wait "$NGINX_PID" 2>/dev/null || true
  NGINX_PID=""
  grep -q "Address already in use" "$RUN/nginx-error.log" "$RUN/nginx.out" 2>/dev/null || break
done
[ -n "$NGINX_PID" ] || die "the web server did not start: $(cat "$RUN/nginx-error.log" "$RUN/nginx.out" 2>/dev/null)"
pids+=("$NGINX_PID")
GAME_DATA="$RUN/gamedata"
python3 demo/make_gamedata.py "$SERVER" "$GAME_DATA" "$URL" "$OUT/DemoGame" "$OLD" "$RUN_TAG"
SUITE_VERSION=$OLD GAME_DATA="$GAME_DATA" scripts/stage.sh "$BUILD" "$STAGE" | sed 's/^/   /'
UPDATER="$STAGE/bin/Updater($OLD)/Renovo.exe"
[ -x "$UPDATER" ] || die "the updater is not built ($OUT/Updater)"
[ -x "$STAGE/Kindral.exe" ] || die "the launcher is not built ($OUT/Kindral.exe)"
[ -x "$STAGE/bin/Ludorix.exe" ] || die "the game centre is not built ($OUT/Ludorix)"
[ -x "$STAGE/bin/Parlix.exe" ] || die "the IM client is not built ($OUT/Parlix)"
echo 37 > "$STAGE/tv.id"

# The suite's own XDG folders: its autostart entry, shortcuts, registry store
# and IM data stay out of the user's session.
export XDG_CONFIG_HOME="$RUN/home/config" XDG_DATA_HOME="$RUN/home/data" XDG_CACHE_HOME="$RUN/home/cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$RUN/home/Desktop"
# Named objects (the single-instance agents, shared memory, the window
# messages' sockets) live in the runtime folder: a folder of this run's own
# keeps other runs of the suite on this machine, the user's included, from
# being joined or handed this run's command lines. A session bus found in
# the user's folder stays reachable. Temporary files stay in the stage too.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
fi
export XDG_RUNTIME_DIR="$RUN/runtime" TMPDIR="$RUN/tmp"
# A socket's path has room for 107 bytes and the suite's longest names take
# about 50 of them: a stage deep down gets a runtime folder of its own in /tmp.
if [ ${#XDG_RUNTIME_DIR} -gt 56 ]; then
  XDG_RUNTIME_DIR=$(mktemp -d /tmp/tarvello-demo.XXXXXX)
  SHORT_RUNTIME=$XDG_RUNTIME_DIR
fi
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
printf 'XDG_DESKTOP_DIR="%s"\nXDG_DOCUMENTS_DIR="%s"\nXDG_PICTURES_DIR="%s"\n' \
  "$RUN/home/Desktop" "$RUN/home/Documents" "$RUN/home/Pictures" > "$XDG_CONFIG_HOME/user-dirs.dirs"

# The game centre's addresses, and the user's last choices: the demo game
# viewed last, games installed under the stage, the window's place.
sed -i -e "s|^GameListUrl=.*|GameListUrl=$URL/gamelist.ini\r|" \
       -e "s|^StatisticUrl=.*|StatisticUrl=$URL/report/statistic?\r|" \
       -e "s|^NetLogUrl=.*|NetLogUrl=$URL/report/netlog\r|" \
       -e "s|^HelpUrl=.*|HelpUrl=$URL/pages/help.html\r|" "$STAGE/bin/app.ini"
printf '[Config]\r\nLastViewGame=%d\r\nGameInstallPath=%s\r\nStartupWithOS=0\r\nMinStartup=0\r\nNeedFreshIcon1=0\r\n[LastWindowPos]\r\nx=40\r\ny=30\r\ncx=1024\r\ncy=720\r\n' \
  "$GAME_ID" "$GAMES" > "$STAGE/preference.ini"
sed -i "s|^UpdateURL=.*|UpdateURL=$URL/list.txt\r|" "$STAGE/mivoraupdate.ini"
sed -i "s|^NetLogUrl=.*|NetLogUrl=$URL/report/netlog|" "$STAGE/bin/config/appconfig.ini"

# Version 1.0.1: the programs of this build, the next updater folder and the two
# ini files, in a Zip archive made with 7-Zip; listed with its size and SHA-1.
PKG="$RUN/build-$NEW"
mkdir -p "$PKG/bin/Updater($NEW)" "$SERVER/packages"
cp "$STAGE/Kindral.exe" "$PKG/"
for program in Tendrix Ludorix Parlix; do cp "$STAGE/bin/$program.exe" "$PKG/bin/"; done
cp "$UPDATER" "$PKG/bin/Updater($NEW)/Renovo.exe"
printf '[Setting]\r\nVersion=%s\r\nUpdaterPath=Updater(%s)\\Renovo.exe\r\nUpdateURL=%s/list.txt\r\n[updater]\r\nCheckVer=1\r\n' \
  "$NEW" "$NEW" "$URL" > "$PKG/mivoraupdate.ini"
printf '[Ludorix]\r\nPath=bin\\Ludorix.exe\r\n' > "$PKG/Launcher.ini"
(cd "$PKG" && 7z a -tzip -bd "$SERVER/packages/$NEW.zip" . >/dev/null)
rm -rf "$PKG"
SIZE=$(stat -c %s "$SERVER/packages/$NEW.zip")
SHA1=$(sha1sum "$SERVER/packages/$NEW.zip" | cut -d' ' -f1)
# Some 15 s for the download, whatever the build's size: the updater's window stays up that long,
# and its picture, taken once a tenth has come, has most of it.
PACKAGE_RATE=$((SIZE / 15 + 1))
printf '%s -force main -url:%s/packages/%s.zip?rate=%s -size:%s -sha1:%s\n' "$NEW" "$URL" "$NEW" "$PACKAGE_RATE" \
  "$SIZE" "$SHA1" \
  > "$SERVER/list.txt"

say "   web server $URL (nginx, $RUN/nginx.conf): list.txt lists $NEW (package $SIZE bytes at $PACKAGE_RATE a second, SHA-1 $SHA1)"
say "   demo game: $GAME_PROGRAM (a program name of this run's own)"

# The private XMPP server and its world.
# It picks its ports itself, again if Prosody finds one taken, and names them.
"$OUT/messra-server" --dir "$RUN/im" >"$RUN/messra-server.out" 2>&1 &
pids+=($!)
wait_for 180 grep -q '^ca_file=' "$RUN/messra-server.out" ||
  die "the XMPP server did not start: $(cat "$RUN/messra-server.out")"
IM_PORT=$(ini_value "$RUN/messra-server.out" port)
IM_URL=$(ini_value "$RUN/messra-server.out" url)
CA_FILE=$(ini_value "$RUN/messra-server.out" ca_file)
"$OUT/messra-world" --dir "$RUN/im" --port "$IM_PORT" --world demo/world.json >"$RUN/messra-world.out" 2>&1 ||
  die "the demo world was not seeded: $(cat "$RUN/messra-world.out")"
say "   XMPP server $IM_URL (Prosody, data in $RUN/im): accounts demo, lin, chen, zhao; group 星辰公会"
"$OUT/demo-account" --settings "$STAGE/bin/config/appconfig.ini" --server "$IM_URL" --ca-file "$CA_FILE" \
  --account "$ACCOUNT" --password "$PASSWORD" >"$RUN/demo-account.out" 2>&1 ||
  die "the IM client's account was not prepared: $(cat "$RUN/demo-account.out")"
say "   IM client: signs in as '$ACCOUNT' by itself (saved account, automatic login)"

# Two friends stay signed in through the run; one talks to the user once the
# user is signed in (a command on the friends' input).
FRIENDS_OUT="$RUN/friends.out"
friends_said() { grep -q -- "$1" "$FRIENDS_OUT" 2>/dev/null; }
FRIENDS=0
if [ -x "$OUT/demo-friends" ]; then
  exec 7> >(exec "$OUT/demo-friends" --port "$IM_PORT" --ca-file "$CA_FILE" \
              --domain "$(ini_value "$RUN/messra-server.out" domain)" --world demo/world.json \
              --script demo/friends.json >"$FRIENDS_OUT" 2>&1)
  pids+=($!)
  if wait_for 180 friends_said "^away chen"; then
    FRIENDS=1
    say "   friends: 林晓 (lin) online, 陈风 (chen) away, signed in by demo-friends"
  else
    missed friends "the demo's friends did not sign in: $(tail -1 "$FRIENDS_OUT")"
  fi
else
  missed friends "the demo's friends program is not built"
fi

# A display: the user's, or a private Xvfb that the run ends with.
OWN_DISPLAY=0
if [ -z "${DISPLAY:-}" ]; then
  OWN_DISPLAY=1
  command -v Xvfb >/dev/null || die "no display and no Xvfb (scripts/deps.sh installs it)"
  # A number far from the usual ones: a display that another server on this
  # machine also answers (its abstract socket) would take our clients along
  # when it ends.
  # Another run may take the same number at the same time: the display is
  # ours once its lock file names our server (the X server writes it before
  # its socket), and whoever lost starts again on another.
  xvfb_settled() { [ -S "/tmp/.X11-unix/X$number" ] || ! kill -0 "$XVFB_PID" 2>/dev/null; }
  xvfb_ours() { [ "$(tr -d ' ' <"/tmp/.X$number-lock" 2>/dev/null)" = "$XVFB_PID" ] && kill -0 "$XVFB_PID" 2>/dev/null; }
  for _ in $(seq 20); do
    number=$((100 + RANDOM % 800))
    [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ] && continue
    grep -q "@/tmp/.X11-unix/X$number\$" /proc/net/unix 2>/dev/null && continue
    Xvfb ":$number" -screen 0 1600x1000x24 -nolisten tcp -noreset >"$RUN/xvfb.out" 2>&1 &
    XVFB_PID=$!
    if wait_for 60 xvfb_settled && xvfb_ours; then break; fi
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  done
  [ -n "$XVFB_PID" ] || die "Xvfb did not start: $(cat "$RUN/xvfb.out")"
  pids+=("$XVFB_PID")
  export DISPLAY=":$number"
  say "   display: private Xvfb $DISPLAY"
else
  say "   display: $DISPLAY"
fi
unset QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb

DRIVER="$OUT/demo-driver"
[ -x "$DRIVER" ] || DRIVER=""
# drive <key> <what> <driver arguments...>: one driver step, reported.
drive() {
  local key=$1 what=$2
  shift 2
  if [ -z "$DRIVER" ]; then missed driver "$what: the demo's driver is not built"; return 1; fi
  if "$DRIVER" "$@" >>"$RUN/driver.out" 2>&1; then
    say "   $what"
    return 0
  fi
  missed "$key" "$what: $(tail -1 "$RUN/driver.out")"
  return 1
}
# shot <window title> <png>: a picture of a window from the screen.
shot() {
  if [ -z "$DRIVER" ]; then missed driver "no picture of '$1': the demo's driver is not built"; return 0; fi
  if "$DRIVER" shot "$1" "$SHOTS/$2" >>"$RUN/driver.out" 2>&1; then
    say "   picture: $SHOTS/$2"
  else
    missed shots "no picture of '$1' ($(tail -1 "$RUN/driver.out"))"
  fi
}

step "2. the launcher starts the game centre, which starts the IM client"
# The updater's progress window is pictured during the self-update, once a
# tenth of the package has come: at its start the window shows 0 % at 0 B/秒
# (the picture is reported at the end; a watcher still waiting then missed it).
# Only the updater's own window counts, and only while it is up: the IM
# client's comes back in the same place once the updater has ended.
UPDATER_SHOT=""
if [ -n "$DRIVER" ]; then
  package_part_come() { [ "$(stat -c %s "$STAGE/patch/$NEW.dat" 2>/dev/null || echo 0)" -ge $((SIZE / 10)) ]; }
  (wait_for 900 package_part_come || true
   exec "$DRIVER" shot "Mivora升级" "$SHOTS/updater-progress.png" 900 "$UPDATER") >"$RUN/driver-updater.out" 2>&1 7>&- &
  UPDATER_SHOT=$!
  pids+=("$UPDATER_SHOT")
fi
say "   $ Kindral.exe"
# The friends' input stays the script's own.
(cd "$STAGE" && exec ./Kindral.exe) >"$RUN/kindral.out" 2>&1 7>&- &
pids+=($!)
if wait_for 120 running_from_stage bin/Ludorix.exe; then
  say "   game centre: running (bin/Ludorix.exe)"
else
  die "the launcher did not start the game centre (a game centre hands its start to one that already runs in this session; see $RUN/kindral.out)"
fi
if wait_for 120 running_from_stage bin/Parlix.exe; then
  say "   IM client: started by the game centre (bin/Parlix.exe)"
else
  missed im-start "the game centre did not start the IM client"
fi

# The IM client's check before the login finds 1.0.1 and runs the updater;
# the demo runs it only when the IM client has not, never beside it.
patched() { [ -f "$STAGE/patch/$NEW.dat" ] || [ "$(installed_version)" = "$NEW" ]; }
updater_begun() { patched || running_from_stage "bin/Updater($OLD)/Renovo.exe"; }
if wait_for 180 updater_begun; then
  say "   IM client: its check found $NEW; the updater downloads it"
else
  missed im-update "the IM client did not run the updater; the demo runs it as the IM client would"
  say "   $ Renovo.exe -p <root> -m 1 -h      (the background download)"
  "$UPDATER" -p "$STAGE" -m 1 -h >"$RUN/updater-mode1.out" 2>&1 || true
  [ -f "$STAGE/patch/$NEW.dat" ] || die "the updater downloaded nothing into $STAGE/patch"
  # A log file is named by the second its run starts.
  sleep 1
  say "   $ Renovo.exe -p <root> -m 2 -l Kindral.exe   (stops the suite, installs, restarts the launcher)"
  "$UPDATER" -p "$STAGE" -m 2 -l Kindral.exe >"$RUN/updater-mode2.out" 2>&1 &
  pids+=($!)
fi
updated() { [ "$(installed_version)" = "$NEW" ]; }
wait_for 300 updated ||
  die "the update to $NEW was not installed (installed: $(installed_version))"
say "   updater: installed $NEW (programs stopped, package, SHA-1, extraction, ini files last)"
# The launcher starts again and prunes the old updater folder; the game centre
# comes back and starts the IM client again.
old_updater_pruned() { [ ! -d "$STAGE/bin/Updater($OLD)" ]; }
wait_for 120 old_updater_pruned &&
  say "   launcher: ran again, kept bin/Updater($NEW), pruned bin/Updater($OLD)" ||
  say "   launcher: bin/Updater($OLD) stays until the next start (its updater still ran)"
# The updater's logs: the install copied its folder, logs and all, into the
# new version's, which the launcher keeps (the old one may be going as this runs).
cp "$STAGE"/bin/"Updater($NEW)"/UPLog/*.log "$LOGS/" 2>/dev/null || true
# Left unpruned, the old folder holds the same logs to their end.
cp "$STAGE"/bin/"Updater($OLD)"/UPLog/*.log "$LOGS/" 2>/dev/null || true
ls "$LOGS"/*.log >/dev/null 2>&1 || missed logs "no updater log in $STAGE/bin/Updater($NEW)/UPLog"
wait_for 180 running_from_stage bin/Ludorix.exe || die "the game centre did not come back after the update"
say "   game centre: back after the update"
wait_for 180 running_from_stage bin/Parlix.exe && say "   IM client: started again" ||
  missed im-start "the game centre did not start the IM client after the update"

signed_in() { centre_log_has "OnShareAgentMsg 0x202" || centre_log_has "OnLoginCompleted"; }
SIGNED_IN=0
if wait_for 180 signed_in; then
  SIGNED_IN=1
  say "   IM client: signed in as '$ACCOUNT'; the game centre heard it (OnLoginCompleted)"
else
  missed im-signin "the IM client did not sign in (no login report in the game centre's log)"
fi

step "3. the IM client signed in: the game centre mirrors it; friends, a chat and the group"
for feed in "0x3FF:own nick and status" "0x308:friends online" "0x204:friends playing" "0x502:unread count"; do
  if [ "$SIGNED_IN" = 1 ] && wait_for 120 centre_log_has "OnShareAgentMsg ${feed%%:*}"; then
    say "   game centre: got the ${feed#*:}"
  else
    missed mirror "the game centre got no ${feed#*:} from the IM client"
  fi
done
# The game centre shows its window once the IM client has signed in (before
# that, opening it brings the IM client's login forward).
CENTRE="Mivora游戏"
SKIN="$STAGE/bin/skin/gamecentre"
if [ "$SIGNED_IN" = 1 ]; then
  shot "$CENTRE" gamecentre-main.png
else
  missed im-signin "no picture of the game centre: it shows its window after the sign-in"
fi
# The more-games panel with the two pages the game list names (before a game
# runs: the game centre steps aside for it).
pages_served() {
  local served
  served=$(grep -o 'GET /pages/[a-z]*\.html' "$RUN/nginx-access.log" 2>/dev/null)
  grep -q top.html <<<"$served" && grep -q right.html <<<"$served"
}
if [ "$SIGNED_IN" = 1 ] &&
   drive shots "opened the more-games panel (btn_more_game)" click "$CENTRE" "$SKIN" mainframe.xml btn_more_game; then
  # Its pages come from the loopback server.
  wait_for 120 pages_served || missed shots "the more-games panel fetched no pages from $URL/pages"
  shot "$CENTRE" gamecentre-more-games.png
  drive shots "closed the more-games panel" click "$CENTRE" "$SKIN" mainframe.xml btn_more_game || true
fi
# The user opens the IM client from the game centre's head picture.
if [ "$SIGNED_IN" = 1 ] &&
   drive shots "clicked the game centre's head picture (btn_logo): the IM client comes forward" \
     click "$CENTRE" "$SKIN" mainframe.xml btn_logo; then
  shot "好友列表" im-main.png
else
  missed shots "no picture of the IM client's main window"
fi

# A friend writes to the user. Each click on the game centre's unread button
# opens the oldest unread chat: the offline message, the group's, the friend's.
# The user answers the friend, who answers back; then the chats are closed.
IM_SKIN="$STAGE/bin/skin/im"
REPLY="ok, see you at 8"
# What lin says and answers (the friends' script).
lin_line() { python3 -c 'import json,sys; print([f for f in json.load(open(sys.argv[1]))["friends"] if f["account"] == "lin"][0][sys.argv[2]])' demo/friends.json "$1"; }
SAYS=$(lin_line says)
ANSWER=$(lin_line answers)
# im_got <text>: the IM client's message store holds a message it received with this text.
im_got() {
  python3 - "$1" "$XDG_DATA_HOME"/Tarvello/Mivora/users/*/message.db <<'PY'
import sqlite3, sys
for db in sys.argv[2:]:
    try:
        c = sqlite3.connect("file:%s?mode=ro" % db, uri=True, timeout=5)
        if c.execute("select 1 from tb_message where content = ? and self = 0", (sys.argv[1],)).fetchone():
            sys.exit(0)
    except sqlite3.Error:
        pass
sys.exit(1)
PY
}
CHATS=("赵一:xml/ChatDlg.xml:chat-zhao.png" "星辰公会:xml/GroupChatDlg.xml:chat-group.png" "林晓:xml/ChatDlg.xml:chat-lin.png")
# One look at the display answers for every chat ("101": the first and last shown).
chat_open() { [ "$("$DRIVER" shown "$1" 2>/dev/null)" = 1 ]; }
chat_state() { "$DRIVER" shown "${CHATS[@]%%:*}" 2>/dev/null; }
chat_state_left() { local now; now=$(chat_state) && [ -n "$now" ] && [ "$now" != "$1" ]; }
if [ "$SIGNED_IN" = 1 ] && [ "$FRIENDS" = 1 ] && [ -n "$DRIVER" ]; then
  # In a subshell: a friends program that has ended takes only that along.
  (echo say >&7) 2>/dev/null || true
  if wait_for 120 friends_said "^said lin" && wait_for 120 im_got "$SAYS"; then
    say "   林晓 (lin) wrote to the user; the IM client got it"
  else
    missed chat "the IM client did not get 林晓's (lin's) message: $(tail -1 "$FRIENDS_OUT")"
  fi
  # One click per chat, each waited for: a second click while the first's
  # chat is still coming would open the next one in its place.
  for _ in "${CHATS[@]}"; do
    state=$(chat_state)
    [ "$state" = 111 ] && break
    drive chat "clicked the game centre's unread messages (btn_unread)" \
      click "$CENTRE" "$SKIN" mainframe.xml btn_unread || break
    wait_for 180 chat_state_left "$state" || break
  done
  for chat in "${CHATS[@]}"; do
    IFS=: read -r title layout png <<<"$chat"
    chat_open "$title" && shot "$title" "$png" || missed chat "the chat '$title' did not open from the unread button"
  done
  if drive chat "typed an answer to 林晓 (lin): '$REPLY'" type "林晓" "$IM_SKIN" xml/ChatDlg.xml re_input "$REPLY" &&
     drive chat "clicked 发送 (btn_send)" click "林晓" "$IM_SKIN" xml/ChatDlg.xml btn_send &&
     wait_for 120 friends_said "^heard lin: $REPLY" && wait_for 120 im_got "$ANSWER"; then
    say "   林晓 (lin) got it and answered: $ANSWER"
    shot "林晓" chat-lin.png
  else
    missed chat "no answer from 林晓 (lin): $(tail -1 "$FRIENDS_OUT")"
  fi
  for chat in "${CHATS[@]}"; do
    IFS=: read -r title layout png <<<"$chat"
    if chat_open "$title"; then drive chat "closed the chat '$title'" click "$title" "$IM_SKIN" "$layout" btn_close || true; fi
  done
else
  missed chat "no chat: the IM client did not sign in or the friends are not there"
fi

step "4. installing and starting the demo game from the game centre"
GAME_DIR="$GAMES/星辰传说"
game_started() { [ -f "$GAME_DIR/demo-game.txt" ]; }
# A game process from the game's folder: the start was made, even before the
# game (a Qt program, slow to start on a loaded machine) has written its file.
game_running() { grep -q " $GAME_DIR/$GAME_PROGRAM\$" <<<"$(processes_under "$GAME_DIR")"; }
game_begun() { game_started || game_running; }
installed() { [ -f "$GAME_DIR/update.ini" ] && [ -f "$GAME_DIR/$GAME_PROGRAM" ]; }
download_begun() { compgen -G "$GAME_DIR/patch/*.dat" >/dev/null || installed; }
GAME_PACKAGE_SIZE=$(stat -c %s "$SERVER/games/$GAME_ID/"*.7z 2>/dev/null | head -1)
# The game centre records the install and asks for the latest version; with
# the answer (logged before its window thread shows it) the panel turns to
# btn_run. A click before that lands on the same place and does nothing.
runnable() { sed -n '/游戏更新完成/,$p' <<<"$(centre_log)" | grep -q "onUpdateLatestVersionGot gameid:$GAME_ID "; }
# The click on btn_run was served: the game centre is starting the game.
run_clicked() { centre_log_has "进入游戏" || game_begun; }
if [ -z "$DRIVER" ]; then
  missed driver "the demo's driver is not built: the game was not installed"
elif [ "$SIGNED_IN" = 0 ]; then
  missed im-signin "the game was not installed: the game centre shows its window after the sign-in"
elif drive install "clicked btn_install of the game centre" click "$CENTRE" "$SKIN" mainframe.xml btn_install &&
     drive install "the install window (titled 设置) is shown" shot "设置" "$SHOTS/install-window.png" 120 &&
     drive install "confirmed the install (its btn_install)" click "设置" "$SKIN" install.xml btn_install; then
  # The package comes slowly on purpose (the web server's rate limit: some
  # 45 s, as a picture takes many seconds on a loaded machine), so the panel
  # shows the download. At its start the panel shows 0 B/秒: the picture
  # waits until the server's rate has sent a sixth of the package (the game
  # centre writes the file only as its buffer fills, so its size cannot tell).
  wait_for 120 download_begun && sleep $((${GAME_PACKAGE_SIZE:-0} / 6 / 128))
  shot "$CENTRE" gamecentre-installing.png
  if wait_for 300 installed; then
    say "   game centre: downloaded and extracted the game into $GAME_DIR"
    # One click, whose start is waited for however slow it is: a second click
    # while the game starts would start a second one (signed out, as a second
    # start is), or find the game centre's window already hidden for the game.
    if ! wait_for 180 runnable; then
      missed install "the game centre did not record the install (no version answer after it in its log)"
    elif drive install "clicked btn_run" click "$CENTRE" "$SKIN" mainframe.xml btn_run; then
      wait_for 180 run_clicked || missed install "the click on btn_run did not start the game"
      wait_for 180 game_started || true
    fi
  else
    missed install "the game centre did not install the game into $GAME_DIR"
  fi
fi
if game_started; then
  say "   demo game: started with $(tr '\n' ' ' <"$GAME_DIR/demo-game.txt")"
  shot "星辰传说" demo-game.png
  grep -qx "version=$NEW" "$GAME_DIR/demo-game.txt" || missed game-version "the demo game was not given version $NEW"
  grep -qx "tvid=$(cat "$STAGE/tv.id")" "$GAME_DIR/demo-game.txt" ||
    missed game-tvid "the demo game was not given the channel of $STAGE/tv.id"
  grep -qx "account=$ACCOUNT" "$GAME_DIR/demo-game.txt" && grep -qx "token=yes" "$GAME_DIR/demo-game.txt" ||
    missed game-token "the demo game got no account and login token (the short argument)"
elif [ -n "$DRIVER" ] && [ "$SIGNED_IN" = 1 ]; then
  missed install "the demo game did not start"
fi

step "5. report"
if [ -n "$UPDATER_SHOT" ]; then
  kill -0 "$UPDATER_SHOT" 2>/dev/null && kill "$UPDATER_SHOT" 2>/dev/null
  if wait "$UPDATER_SHOT"; then
    say "   picture: $SHOTS/updater-progress.png (the updater during the self-update)"
  else
    missed shots "no picture of the updater's progress window ($(tail -1 "$RUN/driver-updater.out"))"
  fi
fi
if [ -n "$XVFB_PID" ] && ! kill -0 "$XVFB_PID" 2>/dev/null; then
  xstatus=0
  wait "$XVFB_PID" || xstatus=$?
  FAILED+=("the private X server ended during the run (status $xstatus)")
fi
say "   version before: $OLD   after: $(installed_version)   (mivoraupdate.ini)"
say "   running:"
processes_under "$STAGE" | while read -r pid program; do say "     $pid  ${program#$STAGE/}"; done
say "   logs: $STAGE/bin/UPLog (game centre LDX*, IM client IM*), $LOGS (updater), $RUN (servers, driver)"
say "   pictures: $(ls "$SHOTS"/*.png 2>/dev/null | tr '\n' ' ' || true)"
for item in "${NOTYET[@]}"; do say "   not done yet: $item"; done
for item in "${FAILED[@]}"; do say "   FAILED: $item"; done

if [ "$OWN_DISPLAY" = 0 ]; then
  say ""
  say "everything stays up; quit the game centre from its menu to end"
  while running_from_stage bin/Ludorix.exe; do sleep 1; done
fi
[ ${#FAILED[@]} -eq 0 ] || die "${FAILED[0]}"
say ""
say "demo: the suite updated itself from $OLD to $(installed_version) and ran its road"
