// Inside the platform layer: the priority of threads that keep sound going.
//
// "Time critical" is a modest real-time priority, SCHED_FIFO 5: above every normal process
// (a compiler's, a browser's), so the music goes on when the machine is busy, but not above
// the sound server that plays it (PulseAudio runs its own threads at 5, PipeWire at 20 or
// more), nor above the kernel's threads. Where real time is refused, the thread takes the
// lowest nice value allowed; where that is refused too, it keeps its normal priority.
#pragma once

#include <pthread.h>
#include <sys/types.h>

const int PLAT_REALTIME_PRIORITY = 5;

// Raises a thread (its pthread and its kernel id); true when something was granted.
bool PlatRaiseToRealtime(pthread_t thread, pid_t tid);
bool PlatRaiseCurrentThreadToRealtime();
