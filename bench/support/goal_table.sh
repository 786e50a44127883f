#!/usr/bin/env bash
# goal_table.sh NAME FILE [NAME FILE...]: the table of every figure against its
# goal from the goal lines (GoalLine.h) in each named part's output, in the
# order given, then how many were met and missed. A part that printed no goal
# line gets a row saying so, so a figure that lost its goal does not go unseen.
set -euo pipefail
while [ $# -ge 2 ]; do
  sed -n 's/^\[goal\] //p' "$2" | awk -v part="$1" '
    { found = 1
      if (match($0, /^.*: /) == 0 || index($0, "(goal ") == 0) { print part "\t" $0 "\t?\t?\tunreadable"; next }
      figure = substr($0, 1, RLENGTH - 2); rest = substr($0, RLENGTH + 1)
      verdict = rest; sub(/.* /, "", verdict)
      goal = rest; sub(/^[^(]*\(goal /, "", goal); sub(/\)[^)]*$/, "", goal)
      value = rest; sub(/ \(goal .*$/, "", value)
      print part "\t" figure "\t" value "\t" goal "\t" verdict }
    END { if (!found) print part "\t(no figure in the goal form)\t-\t-\t-" }'
  shift 2
done | awk -F'\t' '
  { for (i = 1; i <= 5; ++i) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } }
  $5 == "met" { ++met }
  $5 == "missed" { ++missed }
  $5 == "unreadable" { ++unreadable }
  END {
    split("benchmark figure value goal", head, " ")
    for (i = 1; i <= 4; ++i) if (length(head[i]) > w[i]) w[i] = length(head[i])
    fmt = "%-" w[1] "s  %-" w[2] "s  %" w[3] "s  %-" w[4] "s  %s\n"
    printf fmt, "benchmark", "figure", "value", "goal", ""
    for (r = 1; r <= NR; ++r) printf fmt, cell[r, 1], cell[r, 2], cell[r, 3], cell[r, 4], cell[r, 5]
    printf "%d met, %d missed%s\n", met, missed, unreadable ? ", " unreadable " unreadable" : ""
  }'
