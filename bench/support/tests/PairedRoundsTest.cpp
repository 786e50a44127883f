#include "ProcessRounds.h"

#include "ColdRuns.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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

TEST(PairedRoundsTest, TwoPathsRunInTurnTheFirstToGoAlternating) {
  std::string order;
  benchcold::InTurn(3, [&] { order += 'a'; }, [&] { order += 'b'; });
  EXPECT_EQ(order, "abbaab");
}

// The other end of a round trip: a child that spends `ms` of CPU on each
// byte it reads, then answers with one; it ends when its input closes.
struct BusyPeer {
  explicit BusyPeer(int ms) {
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      // Only the parent's end may keep the input open.
      ::close(in[1]);
      ::close(out[0]);
      char c;
      while (::read(in[0], &c, 1) == 1) {
        timespec t0{}, t{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
        do ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        while ((t.tv_sec - t0.tv_sec) * 1000 + (t.tv_nsec - t0.tv_nsec) / 1000000 < ms);
        if (::write(out[1], &c, 1) != 1) break;
      }
      ::_exit(0);
    }
    ::close(in[0]);
    ::close(out[1]);
  }
  ~BusyPeer() {
    ::close(in[1]);
    ::close(out[0]);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
  }
  bool Trip() {
    char c = 'x';
    return ::write(in[1], &c, 1) == 1 && ::read(out[0], &c, 1) == 1;
  }
  pid_t pid = -1;
  int in[2] = {-1, -1}, out[2] = {-1, -1};
};

// The caller only waits; the time it waits for is spent in the peer.
TEST(PairedRoundsTest, ACallCountsTheCpuOfItsPeersToo) {
  BusyPeer peer(150);
  ASSERT_GT(peer.pid, 0);
  const ProcessRun alone = TimeCall([&] { return peer.Trip(); });
  const ProcessRun both = TimeCall([&] { return peer.Trip(); }, {peer.pid});
  ASSERT_TRUE(alone.ok);
  ASSERT_TRUE(both.ok);
  EXPECT_LT(alone.cpu, 0.1);
  EXPECT_GE(both.cpu, 0.15);
}

TEST(PairedRoundsTest, ACallWhosePeerIsGoneGivesNoFigure) {
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  EXPECT_FALSE(TimeCall([] { return true; }, {gone}).ok);
}

}  // namespace
