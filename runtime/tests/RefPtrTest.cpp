/*
 * Checks the counted pointer and the singleton base. Two small counted classes add to g_destroyed
 * when they die, so a test can tell a kept object from one destroyed once or twice. The singleton
 * tests compare addresses and count constructor runs.
 */
#include "runtime/RefPtr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "runtime/RefBase.h"
#include "runtime/Singleton.h"

namespace {

// Shared by both counted classes; a test that checks it sets it to 0 first. Atomic because a
// Shared object may die on any thread.
std::atomic<int> g_destroyed{0};

class Shared : public CRefThreadSafeBase<Shared> {
 public:
  virtual ~Shared() { ++g_destroyed; }
};

class Local : public CRefNonThreadSafeBase<Local> {
 public:
  ~Local() { ++g_destroyed; }
};

TEST(RefPtrTest, NullPointerCopiesTouchNothing) {
  CRefPtr<Shared> a;
  CRefPtr<Shared> b(nullptr);
  CRefPtr<Shared> c = b;
  a = c;
  EXPECT_EQ(a.get(), nullptr);
  EXPECT_FALSE(c);
}

TEST(RefPtrTest, LastReferenceDestroysOnce) {
  g_destroyed = 0;
  Local* raw = new Local;
  // A new object starts at 0 references; the first CRefPtr brings it to 1.
  EXPECT_EQ(raw->RefCount(), 0);
  {
    CRefPtr<Local> a(raw);
    EXPECT_EQ(raw->RefCount(), 1);
    CRefPtr<Local> b = a;
    EXPECT_EQ(raw->RefCount(), 2);
    a = a;  // self-assignment keeps the object
    EXPECT_EQ(raw->RefCount(), 2);
    b = nullptr;
    EXPECT_EQ(g_destroyed, 0);
  }
  EXPECT_EQ(g_destroyed, 1);
}

TEST(RefPtrTest, AssigningTheOnlyHolderOverItselfKeepsTheObject) {
  g_destroyed = 0;
  CRefPtr<Local> a(new Local);
  Local* raw = a.get();
  // The count goes 1, 2, 1. Releasing first would reach 0 and delete the object that raw still
  // points to.
  a = raw;  // the new reference is taken before the old one goes
  EXPECT_EQ(g_destroyed, 0);
  EXPECT_EQ(a->RefCount(), 1);
}

TEST(RefPtrTest, CountsFromTwoThreadsBalance) {
  g_destroyed = 0;
  CRefPtr<Shared> first(new Shared);
  CRefPtr<Shared> second = first;
  // Takes its pointer by value, so each thread works through its own reference. Every copy adds
  // one and drops one; after both joins only first and second are left, and a single lost update
  // would make the count differ from 2.
  auto churn = [](CRefPtr<Shared> mine) {
    for (int i = 0; i < 1000000; ++i) {
      CRefPtr<Shared> copy = mine;
    }
  };
  std::thread t1(churn, first);
  std::thread t2(churn, second);
  t1.join();
  t2.join();
  EXPECT_EQ(first->RefCount(), 2);
  first = nullptr;
  EXPECT_EQ(g_destroyed, 0);
  second = nullptr;
  EXPECT_EQ(g_destroyed, 1);
}

class Counter : public CSingleton<Counter> {
 public:
  int value = 0;
};

int g_attempts = 0;

// Fails on its first construction only. The test relies on being the first user of Instance in the
// process.
class Flaky : public CSingleton<Flaky> {
 public:
  Flaky() {
    if (++g_attempts == 1) throw 1;
  }
};

TEST(SingletonTest, InstanceIsOneObject) {
  Counter& a = Counter::Instance();
  a.value = 42;
  EXPECT_EQ(&Counter::Instance(), &a);
  EXPECT_EQ(Counter::InstancePtr(), &a);
  EXPECT_EQ(Counter::Instance().value, 42);
}

TEST(SingletonTest, ThrowingConstructorIsRetried) {
  EXPECT_THROW(Flaky::Instance(), int);
  Flaky& made = Flaky::Instance();
  EXPECT_EQ(g_attempts, 2);
  EXPECT_EQ(&Flaky::Instance(), &made);
}

}  // namespace
