#!/usr/bin/env bash
# Starts the game centre many times on a loaded machine and counts its crashes:
# the demo's install root and game list (served by nginx), each start on the
# given cores beside busy loops, several starts at once.
#
#   scripts/start-hunt.sh [starts]            (default 1000)
#
# BUILD_DIR (default build) is the build to stage; HUNT_DIR (default
# /tmp/start-hunt) holds the roots, the server and the results; HUNT_CPUS
# (default 0,1) the cores; HUNT_PARALLEL (default 4) the starts at once;
# HUNT_BUSY (default 4) the busy loops on those cores; HUNT_SECONDS (default
# 3) how long a start runs after the game list arrived; HUNT_ARGS the game
# centre's arguments (default -s: the window shows at once, without the IM
# client's login). A sanitizer build's report counts as a crash (set
# ASAN_OPTIONS as the build needs). A crash keeps its root (the dump, the
# log, a core when `ulimit -c` allows) under HUNT_DIR/crashes; the tally is
# in HUNT_DIR/tally.
set -euo pipefail
cd "$(dirname "$0")/.."
REPO=$(pwd)

STARTS=${1:-1000}
BUILD=$(realpath -m "${BUILD_DIR:-build}")
HUNT=$(realpath -m "${HUNT_DIR:-/tmp/start-hunt}")
CPUS=${HUNT_CPUS:-0,1}
PARALLEL=${HUNT_PARALLEL:-4}
BUSY=${HUNT_BUSY:-4}
AFTER=${HUNT_SECONDS:-3}
ARGS=${HUNT_ARGS--s}
OUT="$BUILD/bin"
[ -x "$OUT/Ludorix.exe" ] || { echo "start-hunt: the game centre is not built ($OUT/Ludorix.exe)" >&2; exit 1; }

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
log_text() { [ -f "$1" ] && iconv -f UTF-16 -t UTF-8 "$1" 2>/dev/null | tr -d '\r'; return 0; }

pids=()
cleanup() {
  set +e
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
}
trap cleanup EXIT

rm -rf "$HUNT"
mkdir -p "$HUNT/server" "$HUNT/run/tmp" "$HUNT/crashes"
PORT=$(free_port)
URL="http://127.0.0.1:$PORT"
TEMPLATE="$HUNT/template"
python3 demo/make_gamedata.py "$HUNT/server" "$HUNT/run/gamedata" "$URL" "$OUT/DemoGame" 1.0.0 >/dev/null
SUITE_VERSION=1.0.0 GAME_DATA="$HUNT/run/gamedata" scripts/stage.sh "$BUILD" "$TEMPLATE" >/dev/null
sed -i -e "s|^GameListUrl=.*|GameListUrl=$URL/gamelist.ini\r|" \
       -e "s|^StatisticUrl=.*|StatisticUrl=$URL/report/statistic?\r|" \
       -e "s|^NetLogUrl=.*|NetLogUrl=$URL/report/netlog\r|" \
       -e "s|^HelpUrl=.*|HelpUrl=$URL/pages/help.html\r|" "$TEMPLATE/bin/app.ini"
printf '[Config]\r\nLastViewGame=1\r\nGameInstallPath=%s\r\nStartupWithOS=0\r\nMinStartup=0\r\nNeedFreshIcon1=0\r\n[LastWindowPos]\r\nx=40\r\ny=30\r\ncx=1024\r\ncy=720\r\n' \
  "$HUNT/games" > "$TEMPLATE/preference.ini"
# No newer suite: the starts stay starts.
sed -i "s|^UpdateURL=.*|UpdateURL=$URL/none.txt\r|" "$TEMPLATE/mivoraupdate.ini"

cat > "$HUNT/run/nginx.conf" <<EOF
daemon off;
worker_processes 1;
pid $HUNT/run/nginx.pid;
error_log $HUNT/run/nginx-error.log;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $HUNT/run/tmp/body;
  proxy_temp_path $HUNT/run/tmp/proxy;
  fastcgi_temp_path $HUNT/run/tmp/fastcgi;
  uwsgi_temp_path $HUNT/run/tmp/uwsgi;
  scgi_temp_path $HUNT/run/tmp/scgi;
  types { text/html html; text/plain txt ini; application/zip zip; }
  default_type application/octet-stream;
  charset utf-8;
  server {
    listen 127.0.0.1:$PORT;
    root $HUNT/server;
    location /report/ { return 204; }
    location /games/ { limit_rate 1k; }
  }
}
EOF
[ "$(id -u)" = 0 ] && sed -i "1i user $(id -un);" "$HUNT/run/nginx.conf"
nginx -p "$HUNT/run" -e "$HUNT/run/nginx-error.log" -c "$HUNT/run/nginx.conf" >"$HUNT/run/nginx.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do curl -sf -o /dev/null "$URL/gamelist.ini" && break; sleep 0.2; done
curl -sf -o /dev/null "$URL/gamelist.ini" || { echo "start-hunt: nginx did not start" >&2; exit 1; }

# A crash leaves its core where the limits allow one.
ulimit -c unlimited 2>/dev/null || true

# The load: busy loops on the same cores, for the whole run.
for _ in $(seq "$BUSY"); do
  taskset -c "$CPUS" bash -c 'while :; do :; done' &
  pids+=($!)
done

# run_one <worker> <number>: one start; prints "ok", "crash <what>" or "nolist".
run_one() {
  local worker=$1 n=$2 root="$HUNT/w$1"
  rm -rf "$root"
  cp -a "$TEMPLATE" "$root"
  local home="$root/home"
  mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
  chmod 700 "$home/runtime"
  local log_glob="$root/bin/UPLog"
  (
    cd "$root/bin"
    export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
    export XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen
    # shellcheck disable=SC2086
    exec taskset -c "$CPUS" ./Ludorix.exe $ARGS
  ) >"$root/out.txt" 2>&1 &
  local pid=$! status=running listed_at="" end=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$end" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    if [ -z "$listed_at" ] && log_text "$(ls "$log_glob"/LDX*.log 2>/dev/null | head -1)" |
         grep -q "onGameListRetrieveDone"; then
      listed_at=$SECONDS
      end=$((SECONDS + AFTER))
    fi
    sleep 0.2
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
    status=$([ -n "$listed_at" ] && echo ok || echo nolist)
  else
    local code=0
    wait "$pid" || code=$?
    # The crash filter ends with the exception code's low byte (5), or the
    # signal does when a core is wanted.
    if [ "$code" = 5 ] || [ "$code" -ge 128 ]; then status="crash exit $code"; else status="ended $code"; fi
  fi
  # The IM client or anything else it started from this root.
  find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$root/*" -printf '%h\n' 2>/dev/null |
    sed 's|^/proc/||' | while read -r child; do kill -KILL "$child" 2>/dev/null || true; done
  # A sanitizer build reports what it found, whether the start went on or not.
  if grep -q "ERROR: [A-Za-z]*Sanitizer" "$root/out.txt" 2>/dev/null; then
    status="crash sanitizer: $(grep -m1 -o "ERROR: [A-Za-z]*Sanitizer: [a-z-]*" "$root/out.txt")"
  fi
  if ls "$root"/bin/*.dmp >/dev/null 2>&1 || [ "${status%% *}" = crash ]; then
    [ "${status%% *}" = crash ] || status="crash dump"
    mv "$root" "$HUNT/crashes/$n"
  fi
  echo "$status"
}

worker() {
  local w=$1 n
  for ((n = w; n <= STARTS; n += PARALLEL)); do
    echo "$n $(run_one "$w" "$n")" >> "$HUNT/results"
  done
}
: > "$HUNT/results"
echo "start-hunt: $STARTS starts, $PARALLEL at once on cores $CPUS beside $BUSY busy loops; results in $HUNT/results"
workers=()
for w in $(seq "$PARALLEL"); do
  worker "$w" &
  workers+=($!)
done
for w in "${workers[@]}"; do wait "$w" || true; done
{
  echo "starts: $(wc -l < "$HUNT/results")"
  echo "with the game list: $(grep -c ' ok$' "$HUNT/results" || true)"
  echo "no game list in time: $(grep -c ' nolist$' "$HUNT/results" || true)"
  echo "ended by themselves: $(grep -c ' ended ' "$HUNT/results" || true)"
  echo "crashes: $(grep -c ' crash' "$HUNT/results" || true)"
} | tee "$HUNT/tally"
