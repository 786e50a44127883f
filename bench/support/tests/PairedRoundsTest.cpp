#include "ProcessRounds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Made-up sides: ours takes 1.0 s, the reference `referenceSeconds`, and
// whichever runs second in a round pays `penalty` as `bias` says.
struct Sides {
  double referenceSeconds = 1.2;
  double penalty = 0;
  bool multiply = true;
  int runs = 0;

  ProcessRun Run(bool ours) {
    ProcessRun run;
    run.ok = true;
    run.seconds = ours ? 1.0 : referenceSeconds;
    // Each round is two runs; the warm-up pair is the first.
    if (runs++ % 2 == 1) run.seconds = multiply ? run.seconds * penalty : run.seconds + penalty;
    return run;
  }
};

PairedRounds Rounds(Sides& sides, int rounds) {
  return RunPaired(rounds, [&](bool ours) { return sides.Run(ours); }, [] {}, [](bool) { return true; });
}

// The second of a pair paying 1.5x gave 1.8 with ours first and 0.8 with the
// reference first; their plain median is 1.3, the truth 1.2.
TEST(PairedRoundsTest, AnOrderBiasCancelsInTheRatio) {
  Sides sides;
  sides.penalty = 1.5;
  const PairedRounds r = Rounds(sides, 6);
  ASSERT_TRUE(r.ok);
  EXPECT_NEAR(r.RatioOursFirst(), 1.8, 1e-9);
  EXPECT_NEAR(r.RatioReferenceFirst(), 0.8, 1e-9);
  EXPECT_NEAR(r.Ratio(), 1.2, 1e-9);
}

// A fixed cost on the second run (the first one's writes flushed in its
// time) drops out of the difference of times.
TEST(PairedRoundsTest, AnAddedCostOnTheSecondRunCancelsInTheDifference) {
  Sides sides;
  sides.penalty = 0.5;
  sides.multiply = false;
  const PairedRounds r = Rounds(sides, 4);
  ASSERT_TRUE(r.ok);
  EXPECT_NEAR(r.Difference(), 1.0 - 1.2, 1e-9);
}

TEST(PairedRoundsTest, RoundsAreEvenAndAlternateAfterAnUnrecordedWarmUp) {
  struct Case {
    int requested;
    int rounds;
  } cases[] = {{0, 2}, {1, 2}, {5, 6}, {6, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    int prepared = 0;
    std::vector<bool> order;
    const PairedRounds r = RunPaired(
        c.requested,
        [&](bool ours) {
          order.push_back(ours);
          return ProcessRun{1, 0, true};
        },
        [&] { ++prepared; }, [](bool) { return true; });
    ASSERT_EQ(static_cast<int>(r.ratios.size()), c.rounds);
    EXPECT_EQ(prepared, 2 * (c.rounds + 1));
    for (int i = 0; i < c.rounds; ++i) {
      EXPECT_EQ(r.oursFirst[i], i % 2 == 0);
      EXPECT_EQ(order[2 * (i + 1)], i % 2 == 0) << "round " << i << " ran in another order than recorded";
    }
  }
}

TEST(PairedRoundsTest, AWrongOutputEndsTheRoundsWithoutAFigure) {
  int runs = 0;
  const PairedRounds r = RunPaired(
      6, [&](bool) { return ProcessRun{1, 0, true}; }, [] {}, [&](bool ours) { return ++runs < 5 || ours; });
  EXPECT_FALSE(r.ok);
  EXPECT_LT(runs, 14);
}

TEST(PairedRoundsTest, AProcessCountsAsRunOnlyWhenItExitsWithZero) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
  } cases[] = {{{"true"}, true}, {{"false"}, false}, {{"sh", "-c", "kill -9 $$"}, false},
               {{"/nonexistent/program"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(TimeProcess(c.args).ok, c.ok);
  }
}

}  // namespace
