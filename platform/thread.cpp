// Threads, events, waiting, sleeping, time and the end of the process, over POSIX threads.
// A thread handle names a shared record that outlives the handle while the thread runs:
// CloseHandle lets a running thread go on (it is detached), as on Windows.
// The time-critical priority is a modest real-time one (thread_priority.h says which and why).
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>

#include "platform/handle_table.h"
#include "platform/platform.h"
#include "platform/thread_priority.h"
#include "platform/win32.h"

namespace {

struct PlatThreadState {
  std::mutex lock;
  std::condition_variable changed;
  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID parameter = nullptr;
  bool released = true;  // false while created suspended
  bool finished = false;
  bool joined = false;
  bool detached = false;
  DWORD exitCode = 0;
  pid_t tid = 0;
  pthread_t thread{};
  int priority = THREAD_PRIORITY_NORMAL;
  bool raised = false;
};

struct PlatThread {
  std::shared_ptr<PlatThreadState> state;
};

PlatHandleTable<PlatThread>& PlatThreads() {
  static PlatHandleTable<PlatThread> table{PLAT_KIND_THREAD, {}, {}, {}};
  return table;
}

void* PlatThreadMain(void* argument) {
  // The thread holds its own reference, so closing the handle early is harmless.
  std::shared_ptr<PlatThreadState> state(*static_cast<std::shared_ptr<PlatThreadState>*>(argument));
  delete static_cast<std::shared_ptr<PlatThreadState>*>(argument);
  {
    std::unique_lock<std::mutex> guard(state->lock);
    state->tid = (pid_t)syscall(SYS_gettid);
    state->changed.notify_all();
    state->changed.wait(guard, [&] { return state->released; });
  }
  DWORD code = state->start(state->parameter);
  std::lock_guard<std::mutex> guard(state->lock);
  state->exitCode = code;
  state->finished = true;
  state->changed.notify_all();
  return nullptr;
}

std::shared_ptr<PlatThreadState> PlatThreadFromHandle(HANDLE handle) {
  PlatThread* thread = PlatHandleGet(PlatThreads(), PlatHandleNumber(handle));
  return thread ? thread->state : nullptr;
}

void PlatLowerToNormal(PlatThreadState& state) {
  sched_param param{};
  pthread_setschedparam(state.thread, SCHED_OTHER, &param);
  setpriority(PRIO_PROCESS, (id_t)state.tid, 0);
}

struct PlatEventState {
  std::mutex lock;
  std::condition_variable changed;
  bool manualReset = false;
  bool signalled = false;
};

struct PlatEvent {
  std::shared_ptr<PlatEventState> state;
};

PlatHandleTable<PlatEvent>& PlatEvents() {
  static PlatHandleTable<PlatEvent> table{PLAT_KIND_EVENT, {}, {}, {}};
  return table;
}

std::shared_ptr<PlatEventState> PlatEventFromHandle(HANDLE handle) {
  PlatEvent* event = PlatHandleGet(PlatEvents(), PlatHandleNumber(handle));
  return event ? event->state : nullptr;
}

// Waits until the event is signalled, and clears it for an auto-reset event.
DWORD PlatWaitForEvent(PlatEventState& event, DWORD milliseconds) {
  std::unique_lock<std::mutex> guard(event.lock);
  auto signalled = [&] { return event.signalled; };
  if (milliseconds == INFINITE)
    event.changed.wait(guard, signalled);
  else if (!event.changed.wait_for(guard, std::chrono::milliseconds(milliseconds), signalled))
    return WAIT_TIMEOUT;
  if (!event.manualReset) event.signalled = false;
  return WAIT_OBJECT_0;
}

PlatExitHook exitHook = nullptr;

// The strongest nice value allowed from `best` on, tried from the best down.
bool PlatRaiseNice(pid_t tid, int best) {
  for (int nice = best; nice < 0; ++nice)
    if (setpriority(PRIO_PROCESS, (id_t)tid, nice) == 0) return true;
  return false;
}

// Raises a thread (its pthread and its kernel id) to the real-time priority, or the
// strongest nice value allowed; true when something was granted.
bool PlatRaiseToRealtime(pthread_t thread, pid_t tid) {
  sched_param param{};
  param.sched_priority = PLAT_REALTIME_PRIORITY;
  return pthread_setschedparam(thread, SCHED_FIFO, &param) == 0 || PlatRaiseNice(tid, -20);
}

const uint64_t PLAT_SLEEP_TICK_NS = 15625000;  // 1/64 s

}  // namespace

bool PlatRaiseCurrentThreadForSound() { return PlatRaiseNice((pid_t)syscall(SYS_gettid), PLAT_SOUND_NICE); }

HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId) {
  (void)attributes;
  if (start == nullptr) return nullptr;
  auto state = std::make_shared<PlatThreadState>();
  state->start = start;
  state->parameter = parameter;
  state->released = (creationFlags & CREATE_SUSPENDED) == 0;

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stackSize) pthread_attr_setstacksize(&attr, stackSize < (SIZE_T)PTHREAD_STACK_MIN ? (SIZE_T)PTHREAD_STACK_MIN : stackSize);
  auto* argument = new std::shared_ptr<PlatThreadState>(state);
  int failed = pthread_create(&state->thread, &attr, PlatThreadMain, argument);
  pthread_attr_destroy(&attr);
  if (failed) {
    delete argument;
    return nullptr;
  }
  {
    std::unique_lock<std::mutex> guard(state->lock);
    state->changed.wait(guard, [&] { return state->tid != 0; });
    if (threadId) *threadId = (DWORD)state->tid;
  }
  DWORD number = PlatHandleAdd(PlatThreads(), std::make_unique<PlatThread>(PlatThread{state}));
  return PlatHandleFromNumber<HANDLE>(number);
}

DWORD ResumeThread(HANDLE thread) {
  std::shared_ptr<PlatThreadState> state = PlatThreadFromHandle(thread);
  if (!state) return (DWORD)-1;
  std::lock_guard<std::mutex> guard(state->lock);
  DWORD previous = state->released ? 0 : 1;
  state->released = true;
  state->changed.notify_all();
  return previous;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  std::shared_ptr<PlatThreadState> state = PlatThreadFromHandle(thread);
  if (!state) return FALSE;
  std::lock_guard<std::mutex> guard(state->lock);
  if (state->finished) return TRUE;
  state->priority = priority;
  if (priority >= THREAD_PRIORITY_TIME_CRITICAL) {
    state->raised = PlatRaiseToRealtime(state->thread, state->tid);
  } else if (state->raised) {
    PlatLowerToNormal(*state);
    state->raised = false;
  }
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  std::shared_ptr<PlatThreadState> state = PlatThreadFromHandle(thread);
  if (!state) return 0x7FFFFFFF;
  std::lock_guard<std::mutex> guard(state->lock);
  return state->priority;
}

BOOL PlatThreadPriorityRaised(HANDLE thread) {
  std::shared_ptr<PlatThreadState> state = PlatThreadFromHandle(thread);
  if (!state) return FALSE;
  std::lock_guard<std::mutex> guard(state->lock);
  return state->raised;
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name) {
  (void)attributes;
  if (name) return nullptr;
  auto state = std::make_shared<PlatEventState>();
  state->manualReset = manualReset != FALSE;
  state->signalled = initialState != FALSE;
  DWORD number = PlatHandleAdd(PlatEvents(), std::make_unique<PlatEvent>(PlatEvent{state}));
  return PlatHandleFromNumber<HANDLE>(number);
}

BOOL SetEvent(HANDLE event) {
  std::shared_ptr<PlatEventState> state = PlatEventFromHandle(event);
  if (!state) return FALSE;
  {
    std::lock_guard<std::mutex> guard(state->lock);
    state->signalled = true;
  }
  // Notified with the lock released: a waiter of higher priority runs at once and must not
  // find the lock still held.
  if (state->manualReset)
    state->changed.notify_all();
  else
    state->changed.notify_one();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  std::shared_ptr<PlatEventState> state = PlatEventFromHandle(event);
  if (!state) return FALSE;
  std::lock_guard<std::mutex> guard(state->lock);
  state->signalled = false;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  if (std::shared_ptr<PlatEventState> event = PlatEventFromHandle(object)) return PlatWaitForEvent(*event, milliseconds);
  std::shared_ptr<PlatThreadState> state = PlatThreadFromHandle(object);
  if (!state) return WAIT_FAILED;
  std::unique_lock<std::mutex> guard(state->lock);
  auto finished = [&] { return state->finished; };
  if (milliseconds == INFINITE)
    state->changed.wait(guard, finished);
  else if (!state->changed.wait_for(guard, std::chrono::milliseconds(milliseconds), finished))
    return WAIT_TIMEOUT;
  if (!state->joined && !state->detached) {
    state->joined = true;
    guard.unlock();
    pthread_join(state->thread, nullptr);  // it has returned; this only reaps it
  }
  return WAIT_OBJECT_0;
}

BOOL CloseHandle(HANDLE object) {
  if (PlatHandleTake(PlatEvents(), PlatHandleNumber(object))) return TRUE;  // waiters keep their reference
  std::unique_ptr<PlatThread> thread = PlatHandleTake(PlatThreads(), PlatHandleNumber(object));
  if (!thread) return FALSE;
  std::lock_guard<std::mutex> guard(thread->state->lock);
  if (!thread->state->joined) {
    thread->state->detached = true;
    pthread_detach(thread->state->thread);
  }
  return TRUE;
}

// Sleep ends on a tick of a 64 Hz clock, as it does on Windows at the system's default timer
// resolution: the first tick at least the time asked away. A thread that polls with short
// sleeps (the player's 5 ms) then wakes 64 times a second, not 200, and threads that sleep
// wake together on the same ticks.
void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t due = (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec + (uint64_t)milliseconds * 1000000u;
  uint64_t tick = (due + PLAT_SLEEP_TICK_NS - 1) / PLAT_SLEEP_TICK_NS * PLAT_SLEEP_TICK_NS;
  timespec until{(time_t)(tick / 1000000000u), (long)(tick % 1000000000u)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

DWORD GetTickCount(void) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (DWORD)((uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u);
}

void PlatSetExitHook(PlatExitHook hook) { exitHook = hook; }

void ExitProcess(UINT exitCode) {
  std::fflush(nullptr);
  if (exitHook) exitHook(exitCode);
  std::exit((int)exitCode);
}
