// Inside the wave output: the record of an open device, shared by the waveOut functions
// (wave_out.cpp), the virtual device (same file) and the ALSA device (wave_alsa.cpp).
//
// The device plays a queue of buffers in the order they were handed to waveOutWrite; a
// buffer flagged WHDR_BEGINLOOP | WHDR_ENDLOOP plays dwLoops times. The device takes each
// buffer's bytes once (the virtual device as it plays them, the ALSA device as it copies
// them towards the PCM) and then marks the buffer done and signals the caller's event: from
// then on the caller may write into it again, and the device reads it only after the next
// waveOutWrite. So the device never plays bytes the caller has not handed over since.
// A position (`takenBytes` and `reported` below) counts the bytes of the stream since the
// first write after opening or a reset. Every access to the record, and every copy out of a
// caller's buffer, happens under `lock`; functions named ...Locked expect it held.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/platform.h"
#include "platform/win32.h"

struct PlatAlsaStream;

struct PlatWaveOut {
  std::mutex lock;
  PlatWaveDevice device;
  WAVEFORMATEX format;
  HANDLE doneEvent;               // signalled when a buffer is done (CALLBACK_EVENT); null for none
  std::deque<LPWAVEHDR> queue;    // handed over and not done yet, in playing order
  uint64_t headTaken;             // bytes of the first queued buffer already taken, loops included
  uint64_t takenBytes;            // bytes of the stream taken from the buffers so far
  uint64_t reported;              // the last position reported, so that positions never go back
  uint64_t clockStart;            // virtual device: the clock frame its stream started on
  PlatAlsaStream* alsa;           // ALSA device
};

// The monotonic clock both devices measure time on.
inline uint64_t PlatMonotonicNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

// A buffer's flags as the caller's thread sees them while the device may change them; the
// device marks a buffer done with a release store after its last read of the buffer.
inline DWORD PlatWaveFlags(const WAVEHDR& header) { return __atomic_load_n(&header.dwFlags, __ATOMIC_ACQUIRE); }
inline void PlatWaveSetFlags(WAVEHDR& header, DWORD flags) { __atomic_store_n(&header.dwFlags, flags, __ATOMIC_RELEASE); }

// Bytes a buffer plays in all, loops included.
inline uint64_t PlatWaveHeaderBytes(const WAVEHDR& header) {
  bool looping = (header.dwFlags & (WHDR_BEGINLOOP | WHDR_ENDLOOP)) == (WHDR_BEGINLOOP | WHDR_ENDLOOP);
  return (uint64_t)header.dwBufferLength * (looping && header.dwLoops ? header.dwLoops : 1);
}

// Takes up to `count` bytes from the queue, in order, handing each piece to
// sink(bytes, size); every buffer taken whole is marked done, and `finished` set. The bytes
// taken. The caller signals the event (PlatWaveSignal) once it has released the lock, so the
// caller's thread, woken, does not find it held.
template <typename Sink>
uint64_t PlatWaveTakeLocked(PlatWaveOut& wave, uint64_t count, Sink sink, bool* finished) {
  uint64_t done = 0;
  while (done < count && !wave.queue.empty()) {
    WAVEHDR& header = *wave.queue.front();
    uint64_t at = wave.headTaken % header.dwBufferLength;
    uint64_t piece = header.dwBufferLength - at;
    piece = std::min(piece, std::min(count - done, PlatWaveHeaderBytes(header) - wave.headTaken));
    sink(header.lpData + at, piece);
    done += piece;
    wave.headTaken += piece;
    if (wave.headTaken == PlatWaveHeaderBytes(header)) {
      wave.queue.pop_front();
      wave.headTaken = 0;
      PlatWaveSetFlags(header, (header.dwFlags & ~WHDR_INQUEUE) | WHDR_DONE);
      *finished = true;
    }
  }
  wave.takenBytes += done;
  return done;
}

inline void PlatWaveSignal(const PlatWaveOut& wave, bool finished) {
  if (finished && wave.doneEvent) SetEvent(wave.doneEvent);
}

// An ALSA PCM; every function is called with the record's lock not held, except those
// named ...Locked, which make no call into ALSA. PlatAlsaOpen always gives a stream: when
// the PCM cannot be opened it says so and the writer keeps trying.
PlatAlsaStream* PlatAlsaOpen(const WAVEFORMATEX& format, const char* name);
// Before a stream's first buffer is queued: the writer's counters start again.
void PlatAlsaResetLocked(PlatAlsaStream* stream);
// A buffer was queued: wakes a writer that waits for one.
void PlatAlsaQueuedLocked(PlatAlsaStream* stream);
// Starts the writer if it does not run.
void PlatAlsaStart(PlatAlsaStream* stream, PlatWaveOut* wave);
uint64_t PlatAlsaPlayedBytesLocked(PlatAlsaStream* stream);
// Ends the writer and drops what the PCM holds.
void PlatAlsaStop(PlatAlsaStream* stream);
void PlatAlsaClose(PlatAlsaStream* stream);
