# Sourced by shell benchmarks: prints a figure in the line form GoalLine.h
# describes, which scripts/bench.sh gathers into its closing table.
#   goal_line NAME VALUE UNIT OP LIMIT
# UNIT may be "" (ratios, counts); VALUE "none" when the run gave no figure.
goal_line() {
  awk -v name="$1" -v value="$2" -v unit="$3" -v op="$4" -v limit="$5" '
    function num(v,  a) {
      a = v < 0 ? -v : v
      return sprintf(a >= 100 || a == int(a) ? "%.0f" : a >= 10 ? "%.1f" : a >= 1 ? "%.2f" : "%.3f", v)
    }
    function withunit(t) { return unit == "" ? t : t " " unit }
    BEGIN {
      if (value !~ /^-?[0-9.]+([eE][-+]?[0-9]+)?$/) {
        printf "[goal] %s: none (goal %s %s) missed\n", name, op, withunit(num(limit))
        exit
      }
      v = value + 0; l = limit + 0
      met = (op == "<" && v < l) || (op == "<=" && v <= l) || (op == ">" && v > l) || (op == ">=" && v >= l)
      printf "[goal] %s: %s (goal %s %s) %s\n", name, withunit(num(v)), op, withunit(num(l)), met ? "met" : "missed"
    }'
}
