#pragma once
// Work handed to the user-interface thread. Worker threads queue small task
// objects; a hidden message-only window on the thread that called
// initializeMainThread runs them from its message loop.
//
// Ordering: tasks run one at a time, in the order they were queued. One
// wake-up message runs tasks for at most 0.05 s, then yields to the loop;
// the rest run on the next wake-up, after the messages that came meanwhile.
// A task may queue further tasks. Nothing waits for a task to run.
//
// Tasks queued before initializeMainThread run once it has been called;
// after clearMainThreadFunctionQueue queued tasks are released unrun.

#include <type_traits>

#include "runtime/RefBase.h"
#include "runtime/RefPtr.h"

class MainThreadTaskBase : public CRefThreadSafeBase<MainThreadTaskBase> {
 public:
  virtual void Run() = 0;
  virtual ~MainThreadTaskBase() = default;
};

extern template class CRefThreadSafeBase<MainThreadTaskBase>;

// Stored types S are copies of the arguments; the function receives them as
// its parameter types P (a stored CRefPtr is passed as a const reference).
template <class S1, class P1>
class MainThreadTask1 : public MainThreadTaskBase {
 public:
  using Function = void (*)(P1);
  MainThreadTask1(Function function, const S1& a1) : m_function(function), m_arg1(a1) {}
  void Run() override { m_function(m_arg1); }

 private:
  Function m_function;
  S1 m_arg1;
};

template <class S1, class P1, class S2, class P2>
class MainThreadTask2 : public MainThreadTaskBase {
 public:
  using Function = void (*)(P1, P2);
  MainThreadTask2(Function function, const S1& a1, const S2& a2) : m_function(function), m_arg1(a1), m_arg2(a2) {}
  void Run() override { m_function(m_arg1, m_arg2); }

 private:
  Function m_function;
  S1 m_arg1;
  S2 m_arg2;
};

template <class S1, class P1, class S2, class P2, class S3, class P3>
class MainThreadTask3 : public MainThreadTaskBase {
 public:
  using Function = void (*)(P1, P2, P3);
  MainThreadTask3(Function function, const S1& a1, const S2& a2, const S3& a3)
      : m_function(function), m_arg1(a1), m_arg2(a2), m_arg3(a3) {}
  void Run() override { m_function(m_arg1, m_arg2, m_arg3); }

 private:
  Function m_function;
  S1 m_arg1;
  S2 m_arg2;
  S3 m_arg3;
};

using MainThreadTaskRunner = void (*)(const CRefPtr<MainThreadTaskBase>& task);

// The calling thread becomes the main thread. Later calls do nothing.
void initializeMainThread();
// Any thread. Queues the task; wakes the main thread when the queue was empty.
void callOnMainThreadImpl(MainThreadTaskRunner runner, const CRefPtr<MainThreadTaskBase>& task);
void runMainThreadTask(const CRefPtr<MainThreadTaskBase>& task);
// Main thread, at shutdown after the workers have stopped: releases every
// queued task unrun and destroys the dispatcher window.
void clearMainThreadFunctionQueue();

// Any thread.
template <class P1, class A1>
void callOnMainThread(void (*function)(P1), const A1& a1) {
  using S1 = std::remove_cvref_t<P1>;
  callOnMainThreadImpl(runMainThreadTask, CRefPtr<MainThreadTaskBase>(new MainThreadTask1<S1, P1>(function, a1)));
}

template <class P1, class P2, class A1, class A2>
void callOnMainThread(void (*function)(P1, P2), const A1& a1, const A2& a2) {
  using S1 = std::remove_cvref_t<P1>;
  using S2 = std::remove_cvref_t<P2>;
  callOnMainThreadImpl(runMainThreadTask,
                       CRefPtr<MainThreadTaskBase>(new MainThreadTask2<S1, P1, S2, P2>(function, a1, a2)));
}

template <class P1, class P2, class P3, class A1, class A2, class A3>
void callOnMainThread(void (*function)(P1, P2, P3), const A1& a1, const A2& a2, const A3& a3) {
  using S1 = std::remove_cvref_t<P1>;
  using S2 = std::remove_cvref_t<P2>;
  using S3 = std::remove_cvref_t<P3>;
  callOnMainThreadImpl(runMainThreadTask, CRefPtr<MainThreadTaskBase>(
                                              new MainThreadTask3<S1, P1, S2, P2, S3, P3>(function, a1, a2, a3)));
}
