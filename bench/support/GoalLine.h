#pragma once
// One line per figure that has a goal, in a form scripts/bench.sh gathers
// into its closing table:
//   [goal] NAME: VALUE[ UNIT] (goal OP LIMIT[ UNIT]) met|missed
// NAME may hold spaces but not ": "; OP is one of < <= > >=; VALUE is a
// number, or "none" when the run gave no figure (always missed). Shell
// benchmarks print the same line through goal_line in goal.sh beside this file.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace goal_line {

// About three significant digits without exponents: 1489 ms, 10.3 ms, 0.97;
// whole numbers (counts, most limits) as such.
inline std::string Number(double value) {
  const double a = std::fabs(value);
  const int decimals = a >= 100 || a == std::floor(a) ? 0 : a >= 10 ? 1 : a >= 1 ? 2 : 3;
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

inline bool Meets(double value, const char* op, double limit) {
  if (std::strcmp(op, "<") == 0) return value < limit;
  if (std::strcmp(op, "<=") == 0) return value <= limit;
  if (std::strcmp(op, ">") == 0) return value > limit;
  if (std::strcmp(op, ">=") == 0) return value >= limit;
  return false;
}

inline std::string WithUnit(const std::string& number, const char* unit) {
  return unit && *unit ? number + " " + unit : number;
}

}  // namespace goal_line

// Prints the line and says whether the goal is met. `unit` may be "" (ratios).
inline bool PrintGoal(const std::string& name, double value, const char* unit, const char* op, double limit) {
  const bool met = std::isfinite(value) && goal_line::Meets(value, op, limit);
  std::printf("[goal] %s: %s (goal %s %s) %s\n", name.c_str(),
              goal_line::WithUnit(goal_line::Number(value), unit).c_str(), op,
              goal_line::WithUnit(goal_line::Number(limit), unit).c_str(), met ? "met" : "missed");
  std::fflush(stdout);
  return met;
}

// A figure the run could not give (a failed process, a short file).
inline void PrintGoalNoResult(const std::string& name, const char* unit, const char* op, double limit) {
  std::printf("[goal] %s: none (goal %s %s) missed\n", name.c_str(), op,
              goal_line::WithUnit(goal_line::Number(limit), unit).c_str());
  std::fflush(stdout);
}
