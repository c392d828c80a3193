// Inside the platform layer: the priorities of the threads that keep sound going.
//
// "Time critical" (the player's thread) is a modest real-time priority, SCHED_FIFO 5: above
// every normal process (a compiler's, a browser's), so the music goes on when the machine is
// busy, but not above the sound server that plays it (PulseAudio runs its own threads at 5,
// PipeWire at 20 or more), nor above the kernel's threads.
//
// The threads that carry the sound to the server (the ALSA device's writer, and the threads
// a plugin starts for the PCM) take a raised nice value, -10, instead of real time. They
// take turns on the plugin's lock, and a lock handed between real-time and normal threads
// costs the kernel priority inheritance on every turn (several times the CPU time of the
// turns themselves, measured); a nice value keeps them ahead of a busy machine at no cost.
//
// Where a priority is refused, a thread takes the strongest nice value allowed; where that is
// refused too, it keeps its normal priority.
#pragma once

const int PLAT_REALTIME_PRIORITY = 5;
const int PLAT_SOUND_NICE = -10;

// Raises the calling thread to the sound threads' nice value; true when something was granted.
bool PlatRaiseCurrentThreadForSound();
