#!/usr/bin/env bash
# Idle cost of the signed-in suite on a desktop with a notification area:
# brings up the demo's world without its unread messages (loopback web
# server, private XMPP server with the demo's accounts, two friends signed
# in), a private Xvfb with a real notification area of Debian's at its own
# size (trayer unless IDLE_AREA names another command), then starts the
# launcher, which starts the game centre, which starts the IM client; the IM
# client signs in by itself and docks its tray icon. IDLE_SETTLE seconds after
# the sign-in (default 20), each program (IM client, game centre, launcher) is
# measured over one window, per thread too, against the goals (below 0.5% of
# one core, at most 2 wake-ups a second). Then a friend sends a message and
# both programs are measured again over a window while the IM client's tray
# icon blinks for it (at most 4 wake-ups a second).
#
#   bench/idle/idle_world.sh [build-dir]
# IDLE_WINDOW sets the window in seconds (default 60). Needs the programs and
# the demo's tools built (scripts/bench.sh builds them). Everything it starts
# is stopped by process id on every exit.
set -euo pipefail
cd "$(dirname "$0")/../.."
REPO=$(pwd)
BUILD=$(realpath -m "${1:-build}")
OUT="$BUILD/bin"
WINDOW=${IDLE_WINDOW:-60}
SETTLE=${IDLE_SETTLE:-20}
read -r -a AREA <<<"${IDLE_AREA:-trayer}"
GOAL=0.5
WAKEUPS=2 BLINK_WAKEUPS=4  # a second, idle and while the tray icon blinks
ROOT="$BUILD/idle-world"
STAGE="$ROOT/stage"
SERVER="$ROOT/server"
RUN="$ROOT/run"
VERSION=1.0.0
ACCOUNT=demo PASSWORD=demo123

say() { printf '%s\n' "$*"; }
die() { say "idle_world: $*" >&2; exit 1; }
for t in Kindral.exe Ludorix.exe Parlix.exe messra-server messra-world demo-account demo-friends DemoGame; do
  [ -x "$OUT/$t" ] || die "$OUT/$t is not built"
done
command -v "${AREA[0]}" >/dev/null || die "no ${AREA[0]} (scripts/deps.sh installs it)"
wait_for() {  # wait_for <seconds> <command...>
  local end=$((SECONDS + $1))
  shift
  while [ "$SECONDS" -lt "$end" ]; do
    "$@" 2>/dev/null && return 0
    sleep 0.3
  done
  return 1
}
. scripts/nginx_conf.sh
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
ini_value() { sed -n "s/^$2=\\([^\r]*\\).*/\\1/p" "$1" 2>/dev/null | head -1; }
# "<pid> <program>" of every process whose program lies under the stage.
processes_under() {
  { find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$STAGE/*" -printf '%h %l\n' 2>/dev/null || true; } |
    sed 's|^/proc/||'
}
pid_of() { processes_under | awk -v p="$STAGE/$1" '$2 == p { print $1; exit }'; }
stage_idle() { [ -z "$(processes_under)" ]; }

pids=()
XVFB_PID=""
COST_PID=""
cleanup() {
  set +e
  local pid program
  [ -n "$COST_PID" ] && kill "$COST_PID" 2>/dev/null
  processes_under | while read -r pid program; do kill "$pid" 2>/dev/null; done
  wait_for 10 stage_idle
  processes_under | while read -r pid program; do kill -KILL "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

rm -rf "$ROOT"
mkdir -p "$SERVER" "$RUN/tmp" "$STAGE"
PORT=$(free_port)
URL="http://127.0.0.1:$PORT"
python3 demo/make_gamedata.py "$SERVER" "$RUN/gamedata" "$URL" "$OUT/DemoGame" "$VERSION" >/dev/null
SUITE_VERSION=$VERSION GAME_DATA="$RUN/gamedata" scripts/stage.sh "$BUILD" "$STAGE" >/dev/null
# Nothing newer to install: the update check ends at once and the sign-in goes on.
printf '%s -url:%s/packages/%s.zip -size:1 -sha1:0\n' "$VERSION" "$URL" "$VERSION" > "$SERVER/list.txt"

export XDG_CONFIG_HOME="$RUN/home/config" XDG_DATA_HOME="$RUN/home/data" XDG_CACHE_HOME="$RUN/home/cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$RUN/home/Desktop"
printf 'XDG_DESKTOP_DIR="%s"\n' "$RUN/home/Desktop" > "$XDG_CONFIG_HOME/user-dirs.dirs"
sed -i -e "s|^GameListUrl=.*|GameListUrl=$URL/gamelist.ini\r|" \
       -e "s|^StatisticUrl=.*|StatisticUrl=$URL/report/statistic?\r|" \
       -e "s|^NetLogUrl=.*|NetLogUrl=$URL/report/netlog\r|" \
       -e "s|^HelpUrl=.*|HelpUrl=$URL/pages/help.html\r|" "$STAGE/bin/app.ini"
printf '[Config]\r\nLastViewGame=1\r\nGameInstallPath=%s\r\nStartupWithOS=0\r\nMinStartup=0\r\nNeedFreshIcon1=0\r\n' \
  "$ROOT/Games" > "$STAGE/preference.ini"
sed -i "s|^UpdateURL=.*|UpdateURL=$URL/list.txt\r|" "$STAGE/mivoraupdate.ini"
sed -i "s|^NetLogUrl=.*|NetLogUrl=$URL/report/netlog|" "$STAGE/bin/config/appconfig.ini"

write_nginx_conf "$RUN" "$SERVER" "$PORT"
nginx -p "$RUN" -e "$RUN/nginx-error.log" -c "$RUN/nginx.conf" >"$RUN/nginx.out" 2>&1 &
pids+=($!)
wait_for 20 curl -sf -o /dev/null "$URL/list.txt" || die "the web server did not start"

IM_PORT=$(free_port)
"$OUT/messra-server" --dir "$RUN/im" --port "$IM_PORT" >"$RUN/messra-server.out" 2>&1 &
pids+=($!)
wait_for 60 grep -q '^ca_file=' "$RUN/messra-server.out" || die "the XMPP server did not start"
IM_URL=$(ini_value "$RUN/messra-server.out" url)
CA_FILE=$(ini_value "$RUN/messra-server.out" ca_file)
# Idle means nothing unread: the demo's world without the messages it leaves
# for the sign-in (an unread one makes the tray icon blink).
python3 - demo/world.json "$RUN/world.json" <<'PY'
import json, sys
world = json.load(open(sys.argv[1], encoding="utf-8"))
world["offline_messages"] = []
for group in world.get("groups", []):
    group["messages"] = []
json.dump(world, open(sys.argv[2], "w", encoding="utf-8"), ensure_ascii=False)
PY
"$OUT/messra-world" --dir "$RUN/im" --port "$IM_PORT" --world "$RUN/world.json" >"$RUN/messra-world.out" 2>&1 ||
  die "the demo world was not seeded: $(tail -1 "$RUN/messra-world.out")"
"$OUT/demo-account" --settings "$STAGE/bin/config/appconfig.ini" --server "$IM_URL" --ca-file "$CA_FILE" \
  --account "$ACCOUNT" --password "$PASSWORD" >"$RUN/demo-account.out" 2>&1 ||
  die "the IM client's account was not prepared: $(tail -1 "$RUN/demo-account.out")"
# The friends stay signed in (their input stays open until the end).
exec 7> >(exec "$OUT/demo-friends" --port "$IM_PORT" --ca-file "$CA_FILE" \
            --domain "$(ini_value "$RUN/messra-server.out" domain)" --world demo/world.json \
            --script demo/friends.json >"$RUN/friends.out" 2>&1)
pids+=($!)
wait_for 60 grep -q '^away chen' "$RUN/friends.out" || die "the demo's friends did not sign in"

# Always a private display: the figures must not depend on a desktop's events.
command -v Xvfb >/dev/null || die "no Xvfb (scripts/deps.sh installs it)"
for _ in $(seq 20); do
  number=$((100 + RANDOM % 800))
  [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ] && continue
  grep -q "@/tmp/.X11-unix/X$number\$" /proc/net/unix 2>/dev/null && continue
  Xvfb ":$number" -screen 0 1600x1000x24 -nolisten tcp -noreset >"$RUN/xvfb.out" 2>&1 &
  XVFB_PID=$!
  if wait_for 15 test -S "/tmp/.X11-unix/X$number" && kill -0 "$XVFB_PID" 2>/dev/null; then break; fi
  kill "$XVFB_PID" 2>/dev/null || true
  wait "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=""
done
[ -n "$XVFB_PID" ] || die "Xvfb did not start"
export DISPLAY=":$number" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$RUN/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

# The notification area runs before the programs, as on a desktop, and gives
# the icons the size it chooses.
"${AREA[@]}" >"$RUN/area.out" 2>&1 7>&- &
pids+=($!)
wait_for 15 python3 bench/idle/tray_area.py owned || die "the notification area '${AREA[*]}' did not start: $(tail -1 "$RUN/area.out")"

(cd "$STAGE" && exec ./Kindral.exe) >"$RUN/kindral.out" 2>&1 7>&- &
pids+=($!)
centre_log() { for f in "$STAGE"/bin/UPLog/LDX*.log; do [ -f "$f" ] && iconv -f UTF-16 -t UTF-8 "$f" 2>/dev/null; done; return 0; }
signed_in() { grep -q 'OnLoginCompleted\|OnShareAgentMsg 0x202' <<<"$(centre_log)"; }
wait_for 60 signed_in || die "the IM client did not sign in (see $STAGE/bin/UPLog)"
LAUNCHER=$(pid_of Kindral.exe)
CENTRE=$(pid_of bin/Ludorix.exe)
CLIENT=$(pid_of bin/Parlix.exe)
[ -n "$CENTRE" ] && [ -n "$CLIENT" ] || die "the game centre or the IM client is not running"
# The launcher may hand over and end once the game centre runs; then there is nothing of it to measure.
say "signed in as '$ACCOUNT': IM client pid $CLIENT, game centre pid $CENTRE, launcher pid ${LAUNCHER:-(ended)}"
# The tray icons as the area made them (the IM client's, and the game centre's while it keeps one).
wait_for 15 python3 bench/idle/tray_area.py icons >/dev/null || die "no tray icon docked in '${AREA[*]}'"
say "notification area '${AREA[*]}', its icons (program, size and place):"
python3 bench/idle/tray_area.py icons | sed 's/^/  /'

# The sign-in's own work (lists, head pictures, the game list) gets a fixed
# time; the window starts then, whatever the programs do.
sleep "$SETTLE"
targets=("IM-client=$CLIENT" "game-centre=$CENTRE")
[ -n "$LAUNCHER" ] && targets+=("launcher=$LAUNCHER")
# Measured in the background, so a signal to this script ends the run at once.
cost() {
  python3 bench/idle/thread_cost.py "$@" &
  COST_PID=$!
  wait "$COST_PID"
}
say "idle, signed in, nothing unread, over ${WINDOW} s (share of one core; wake-ups per second; busiest threads):"
status=0
cost --window "$WINDOW" --goal "$GOAL" --wakeup-goal "$WAKEUPS" --label "signed in, nothing unread" "${targets[@]}" ||
  status=$?
if [ -z "$LAUNCHER" ]; then
  say "launcher: ended after starting the game centre, so it costs nothing idle"
  say "[goal] launcher idle CPU, signed in, nothing unread, over $WINDOW s: 0 % (goal < $GOAL %) met"
  say "[goal] launcher idle wake-ups, signed in, nothing unread, over $WINDOW s: 0 /s (goal <= $WAKEUPS /s) met"
fi

# A friend sends a message: the IM client's icon blinks in the area until it is read.
echo say >&7
wait_for 30 grep -q '^said' "$RUN/friends.out" || die "the demo's friend did not send the message"
sleep 3
say "with the IM client's tray icon blinking for an unread message, over ${WINDOW} s:"
cost --window "$WINDOW" --goal "$GOAL" --wakeup-goal "$BLINK_WAKEUPS" --label "tray blinking" \
  "IM-client=$CLIENT" || status=$?
cost --window "$WINDOW" --goal "$GOAL" --wakeup-goal "$WAKEUPS" --label "tray blinking" --top 3 \
  "game-centre=$CENTRE" || status=$?
exit $status
