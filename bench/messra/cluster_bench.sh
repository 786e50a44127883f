#!/bin/bash
# Message throughput of a two-node ejabberd cluster and of a single Prosody, side by side: both on
# loopback with private configurations and a throw-away CA, 200 clients on each exchanging chat
# messages (messra_throughput). The cluster's clients are spread over both nodes, so messages cross
# between them. Installs Debian's ejabberd when it is missing (this script only: the tests never need
# it) and stops its system service; everything it starts it stops again.
#
# usage: bench/messra/cluster_bench.sh [BUILD_DIR]   (USERS=200 MESSAGES=50 by default)
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
users=${USERS:-200}
messages=${MESSAGES:-50}
work=$(mktemp -d /tmp/messra-cluster-XXXXXX)
chmod 755 "$work"
domain=cluster.test
prosody_pid=""

if ! command -v ejabberdctl >/dev/null; then
  echo "installing ejabberd (benchmark only)..."
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q ejabberd >/dev/null
  # The package starts a system node; this run uses its own.
  (systemctl stop ejabberd || service ejabberd stop || true) >/dev/null 2>&1
fi

node() { echo "bench$1@localhost"; }
ctl() {
  local n=$1
  shift
  ejabberdctl --config-dir "$work/node$n" --config "$work/node$n/ejabberd.yml" \
    --ctl-config "$work/node$n/ejabberdctl.cfg" --logs "$work/node$n/logs" --spool "$work/node$n/spool" \
    --node "$(node "$n")" "$@"
}

cleanup() {
  for n in 1 2; do
    ctl "$n" stop >/dev/null 2>&1 || true
    ctl "$n" stopped >/dev/null 2>&1 || true
  done
  [ -n "$prosody_pid" ] && kill "$prosody_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# The throw-away CA and the server certificate of the cluster's domain.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=cluster bench CA" \
  -keyout "$work/ca.key" -out "$work/ca.crt" 2>/dev/null
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$domain" \
  -addext "subjectAltName=DNS:$domain" -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.crt" -CAkey "$work/ca.key" -CAcreateserial -days 2 \
  -copy_extensions copy -out "$work/server.crt" 2>/dev/null
cat "$work/server.key" "$work/server.crt" > "$work/server.pem"

ports=()
for n in 1 2; do
  port=$(free_port)
  ports+=("$port")
  mkdir -p "$work/node$n/logs" "$work/node$n/spool"
  touch "$work/node$n/inetrc"
  cat > "$work/node$n/ejabberd.yml" <<EOF
hosts: ["$domain"]
loglevel: warning
registration_timeout: infinity
certfiles: ["$work/server.pem"]
listen:
  - port: $port
    ip: "127.0.0.1"
    module: ejabberd_c2s
    starttls_required: true
    shaper: none
    max_stanza_size: 262144
    access: all
acl:
  anyone:
    user_regexp: ""
access_rules:
  register:
    allow: all
shaper_rules:
  c2s_shaper: none
auth_method: internal
modules:
  mod_disco: {}
  mod_ping: {}
  mod_roster: {}
  mod_offline: {}
  mod_register:
    access: register
    ip_access: all
    welcome_message: {}
EOF
  cat > "$work/node$n/ejabberdctl.cfg" <<EOF
ERLANG_NODE=$(node "$n")
INET_DIST_INTERFACE=127.0.0.1
EOF
  # Run as root, ejabberdctl runs the node as the package's user: the folder becomes that user's.
  if [ "$(id -u)" = 0 ] && id ejabberd >/dev/null 2>&1; then chown -R ejabberd: "$work"; fi
  ctl "$n" start
done
for n in 1 2; do
  for _ in $(seq 1 60); do ctl "$n" status >/dev/null 2>&1 && break; sleep 1; done
done
ctl 2 join_cluster "$(node 1)"

# The single Prosody: the suite's own server program with a fresh folder.
"$build/bin/messra-server" --dir "$work/prosody" > "$work/prosody.out" 2>&1 &
prosody_pid=$!
for _ in $(seq 1 60); do grep -q '^port=' "$work/prosody.out" && break; sleep 1; done
pport=$(grep '^port=' "$work/prosody.out" | cut -d= -f2)
pdomain=$(grep '^domain=' "$work/prosody.out" | cut -d= -f2)

tp="$build/bin/messra_throughput"
echo "== two-node ejabberd cluster, $users clients alternating between the nodes, $messages messages each"
# Each client writes to the next one, which sits on the other node: every message crosses the cluster.
"$tp" --ports "${ports[0]},${ports[1]}" --domain "$domain" --ca "$work/ca.crt" --users "$users" \
  --messages "$messages" --prefix a --password pw --register 1
echo "== single Prosody, $users clients, $messages messages each"
"$tp" --port "$pport" --domain "$pdomain" --ca "$work/prosody/ca.crt" --users "$users" --messages "$messages" \
  --prefix u --password pw --register 1
