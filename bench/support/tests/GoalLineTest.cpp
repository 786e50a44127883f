/*
 * Checks the text of goal lines and the table gathered from them. The first tests capture what
 * PrintGoal writes to standard output and compare it whole, so rounding, unit and verdict are all
 * pinned. The fixture then writes sample benchmark outputs to a temporary folder, hands them to
 * goal_table.sh through a shell and compares the rows that come back. Lines from the C++ printers
 * and from goal.sh go through the same table, which ties the two printers to one format.
 */
#include "GoalLine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Printed(const std::string& name, double value, const char* unit, const char* op, double limit) {
  testing::internal::CaptureStdout();
  PrintGoal(name, value, unit, op, limit);
  return testing::internal::GetCapturedStdout();
}

// Equal value and limit split the strict operators from the inclusive ones. NAN is missed because
// PrintGoal asks for a finite value first, and "==" because Meets returns false for an operator it
// doesn't know.
TEST(GoalLineTest, TheVerdictFollowsTheComparisonAtItsEdge) {
  struct Case {
    double value;
    const char* op;
    double limit;
    const char* line;
  } cases[] = {
      {1.2, "<=", 1.2, "[goal] f: 1.20 (goal <= 1.20) met\n"},
      {1.2, "<", 1.2, "[goal] f: 1.20 (goal < 1.20) missed\n"},
      {0.95, ">=", 0.95, "[goal] f: 0.950 (goal >= 0.950) met\n"},
      {0.95, ">", 0.95, "[goal] f: 0.950 (goal > 0.950) missed\n"},
      {NAN, ">=", 1, "[goal] f: nan (goal >= 1) missed\n"},
      {1, "==", 1, "[goal] f: 1 (goal == 1) missed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Printed("f", c.value, "", c.op, c.limit), c.line);
  }
}

TEST(GoalLineTest, FiguresKeepAboutThreeDigitsAndTheirUnit) {
  // Decimals follow the size: 1489.4 is at least 100 and gets none, 10.26 gets one (10.3), 0.0123
  // gets three (0.012). Whole limits such as 1000 and 16 get none.
  EXPECT_EQ(Printed("list build", 1489.4, "ms", "<", 1000), "[goal] list build: 1489 ms (goal < 1000 ms) missed\n");
  EXPECT_EQ(Printed("step", 10.26, "ms", "<", 16), "[goal] step: 10.3 ms (goal < 16 ms) met\n");
  EXPECT_EQ(Printed("cpu", 0.0123, "%", "<", 0.5), "[goal] cpu: 0.012 % (goal < 0.500 %) met\n");
}

// The closing table of scripts/bench.sh, over the lines both printers give.
class GoalTableTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    m_folder = fs::temp_directory_path() / ("goal-table-test-" + std::to_string(::getpid()));
    fs::create_directories(m_folder);
  }
  void TearDown() override { fs::remove_all(m_folder); }

  std::string Part(const std::string& name, const std::string& output) {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // script reads it.
    std::ofstream(m_folder / name) << output;
    return name + " '" + (m_folder / name).string() + "'";
  }

  // The table with runs of blanks squeezed to one, line by line.
  std::vector<std::string> Table(const std::string& parts) {
    const std::string command = std::string(BENCH_SUPPORT_DIR) + "/goal_table.sh " + parts + " | tr -s ' '";
    std::vector<std::string> lines;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return lines;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) lines.emplace_back(line);
    EXPECT_EQ(::pclose(pipe), 0);
    return lines;
  }

  fs::path m_folder;
};

TEST_F(GoalTableTest, EveryGoalLineBecomesARowInTheOrderOfTheParts) {
  testing::internal::CaptureStdout();
  std::printf("noise from the benchmark library\n");
  PrintGoal("games MD5, md5sum / ours", 0.99, "", ">=", 0.95);
  PrintGoalNoResult("games extract, 7z x / archive_extract", "", ">=", 0.95);
  const std::string fromC = testing::internal::GetCapturedStdout();
  const std::string fromShell = "text before\n[goal] idle: 0.2 % (goal < 0.5 %) met\n"
                                "[goal] a line that lost its form\n";
  // The outer shell strips the double quotes added below; bash then sees the single-quoted words,
  // with '' as the empty unit.
  const std::string shellPrinted = ". '" + std::string(BENCH_SUPPORT_DIR) + "/goal.sh' && goal_line 'broken installs' 3 '' '<=' 0";
  FILE* pipe = ::popen(("bash -c \"" + shellPrinted + "\"").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[256] = {};
  const std::string shellLine = std::fgets(line, sizeof line, pipe) ? line : "";
  ::pclose(pipe);
  EXPECT_EQ(shellLine, "[goal] broken installs: 3 (goal <= 0) missed\n");

  const std::vector<std::string> table = Table(Part("games_bench", fromC) + " " + Part("idle", fromShell) + " " +
                                               Part("kill_install", shellLine) + " " +
                                               Part("voice_bench", "BM_Voice 3 ms\n"));
  // A part without goal lines still gets a row of dashes, but the closing counts leave it out: 2 +
  // 2 + 1 covers the five goal lines.
  const std::vector<std::string> expected = {
      "benchmark figure value goal \n",
      "games_bench games MD5, md5sum / ours 0.990 >= 0.950 met\n",
      "games_bench games extract, 7z x / archive_extract none >= 0.950 missed\n",
      "idle idle 0.2 % < 0.5 % met\n",
      "idle a line that lost its form ? ? unreadable\n",
      "kill_install broken installs 3 <= 0 missed\n",
      "voice_bench (no figure in the goal form) - - -\n",
      "2 met, 2 missed, 1 unreadable\n",
  };
  EXPECT_EQ(table, expected);
}

}  // namespace
