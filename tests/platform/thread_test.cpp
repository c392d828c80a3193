// Threads: start, exit code, waiting with and without a time limit, closing the handle of a
// running thread, priorities; events, auto-reset and manual-reset, set from another thread.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>

#include "platform/platform.h"
#include "platform/win32.h"

namespace {

std::atomic<int> gate{0};

DWORD WINAPI ReturnParameter(LPVOID parameter) { return (DWORD)(UINT_PTR)parameter; }

DWORD WINAPI WaitForGate(LPVOID) {
  while (gate.load() == 0) Sleep(1);
  return 7;
}

TEST(Threads, WaitReturnsWhenTheThreadEnds) {
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, ReturnParameter, (LPVOID)(UINT_PTR)42, 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // stays signalled
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_FALSE(CloseHandle(thread));
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
}

TEST(Threads, TimedWaitTimesOutWhileTheThreadRuns) {
  gate = 0;
  HANDLE thread = CreateThread(nullptr, 0, WaitForGate, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
  gate = 1;
  EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  CloseHandle(thread);
}

DWORD WINAPI SetEventParameter(LPVOID event) {
  Sleep(20);
  return SetEvent((HANDLE)event) ? 0 : 1;
}

TEST(Events, AutoResetReleasesOneWaitAndManualResetStaysSignalled) {
  struct Case {
    BOOL manualReset;
    DWORD secondWait;  // the result of a wait right after the one the event released
  };
  for (Case c : {Case{FALSE, (DWORD)WAIT_TIMEOUT}, Case{TRUE, (DWORD)WAIT_OBJECT_0}}) {
    HANDLE event = CreateEventA(nullptr, c.manualReset, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    HANDLE thread = CreateThread(nullptr, 0, SetEventParameter, event, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0) << c.manualReset;
    EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait) << c.manualReset;
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_FALSE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  }
  HANDLE initiallySet = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(initiallySet, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(initiallySet, 0), WAIT_TIMEOUT);
  CloseHandle(initiallySet);
}

TEST(Threads, ClosingTheHandleLetsTheThreadRunOn) {
  gate = 0;
  HANDLE thread = CreateThread(nullptr, 0, WaitForGate, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(CloseHandle(thread));
  gate = 1;  // the detached thread finishes by itself
  Sleep(20);
}

TEST(Threads, SuspendedThreadStartsOnResume) {
  gate = 1;
  HANDLE thread = CreateThread(nullptr, 0, WaitForGate, nullptr, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  CloseHandle(thread);
}

// Time critical is a modest real-time priority where the OS grants one (never the maximum,
// which would put the music above the sound server), else a raised nice value.
TEST(Threads, TimeCriticalPriorityIsModestRealTimeAndNeverFails) {
  gate = 0;
  DWORD tid = 0;
  HANDLE thread = CreateThread(nullptr, 0, WaitForGate, nullptr, 0, &tid);
  ASSERT_NE(thread, nullptr);
  // Whether the OS grants it depends on the machine; the call succeeds either way.
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL));
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_TIME_CRITICAL);
  sched_param param{};
  ASSERT_EQ(sched_getparam((pid_t)tid, &param), 0);
  if (sched_getscheduler((pid_t)tid) == SCHED_FIFO) {
    EXPECT_TRUE(PlatThreadPriorityRaised(thread));
    EXPECT_EQ(param.sched_priority, 5);
  } else if (PlatThreadPriorityRaised(thread)) {
    EXPECT_LT(getpriority(PRIO_PROCESS, (id_t)tid), 0);
  }
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_NORMAL));
  EXPECT_FALSE(PlatThreadPriorityRaised(thread));
  EXPECT_EQ(sched_getscheduler((pid_t)tid), SCHED_OTHER);
  EXPECT_EQ(getpriority(PRIO_PROCESS, (id_t)tid), 0);
  gate = 1;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  EXPECT_FALSE(SetThreadPriority(nullptr, THREAD_PRIORITY_NORMAL));
}

TEST(Threads, SleepWaitsAtLeastTheTimeAsked) {
  DWORD start = GetTickCount();
  Sleep(30);
  EXPECT_GE(GetTickCount() - start, 29u);
}

// Short sleeps end on the ticks of a 64 Hz clock: after the first, each lasts a whole tick
// (a late first wake-up may cost one of them).
TEST(Threads, ShortSleepsEndOnTheTicksOfA64HzClock) {
  Sleep(5);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 16; ++i) Sleep(5);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(15 * 15625));
}

}  // namespace
