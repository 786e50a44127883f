#!/usr/bin/env bash
# What an idle process costs: share of one core and wake-ups per second over a
# window, from /proc (utime+stime of /proc/<pid>/stat; voluntary and
# nonvoluntary context switches of every thread's status, so each time any
# thread of it was put on a core counts).
#
#   idle_cost.sh [-w SECONDS] [-g GOAL_PERCENT] NAME PID
#   idle_cost.sh [-w SECONDS] [-g GOAL_PERCENT] NAME -- COMMAND...   (started, measured, ended)
# Prints NAME cpu=<percent of one core> wakeups/s=<n>, then the CPU figure as a goal line.
# Default window 60 s, goal 0.5%.
set -euo pipefail
WINDOW=60 GOAL=0.5
while getopts "w:g:" o; do
  case $o in
    w) WINDOW=$OPTARG ;;
    g) GOAL=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 2 ] || { echo "usage: $0 [-w s] [-g %] NAME PID | NAME -- COMMAND..." >&2; exit 2; }
NAME=$1; shift
if [ "$1" = "--" ]; then
  shift
  # The command keeps stdin open until we close it (idle_probe waits for it).
  coproc PROBE { exec "$@"; }
  PID=$PROBE_PID
  PROBE_IN=${PROBE[1]}
  trap 'eval "exec $PROBE_IN>&-"; wait "$PID" 2>/dev/null || true' EXIT
  read -r -t 30 _ <&"${PROBE[0]}" || true   # its first line: ready
  [ -d "/proc/$PID" ] || { echo "$NAME: the command ended before measuring" >&2; exit 1; }
else
  PID=$1
fi

ticks() {  # utime + stime of the whole process (fields 14 and 15; the name may hold spaces)
  local stat; stat=$(<"/proc/$PID/stat")
  stat=${stat##*) }
  awk '{ print $12 + $13 }' <<<"$stat"
}
switches() {  # summed over the live threads
  cat /proc/"$PID"/task/*/status 2>/dev/null |
    awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { n += $2 } END { print n + 0 }'
}

HZ=$(getconf CLK_TCK)
t0=$(ticks); s0=$(switches); c0=$(date +%s.%N)
sleep "$WINDOW"
t1=$(ticks); s1=$(switches); c1=$(date +%s.%N)
CPU=$(awk -v dt=$((t1 - t0)) -v c0="$c0" -v c1="$c1" -v hz="$HZ" 'BEGIN { printf "%.2f", 100 * dt / hz / (c1 - c0) }')
awk -v name="$NAME" -v cpu="$CPU" -v ds=$((s1 - s0)) -v c0="$c0" -v c1="$c1" 'BEGIN {
  printf "%s cpu=%s%% wakeups/s=%.1f window=%.0fs\n", name, cpu, ds / (c1 - c0), c1 - c0
}'
. "$(dirname "$0")/../support/goal.sh"
goal_line "$NAME idle CPU, over $WINDOW s" "$CPU" "%" "<" "$GOAL"
[ "$(awk -v c="$CPU" -v g="$GOAL" 'BEGIN { print (c < g) }')" = 1 ]
