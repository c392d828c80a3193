// The ALSA device of the wave output: an ALSA PCM ("default" unless ORVENNE_ALSA_PCM names
// another; through PulseAudio or PipeWire where they run), fed by a writer thread of its own.
//
// A writer turn measures the PCM's room, then under the wave record's lock (once) publishes
// the position and copies as many queued bytes as there is room for into a buffer of its
// own, handing back every buffer it took whole; it writes them to the PCM with the lock
// released. Between turns it sleeps until the PCM has room for a period. A plugin's
// descriptor may wake the writer without room (PipeWire's stays readable): every wake-up
// goes through snd_pcm_poll_descriptors_revents and a fresh snd_pcm_avail_update, and a
// writer woken early sleeps on the clock until a period should be free instead of polling
// the descriptor again. With nothing queued it writes nothing: the PCM runs dry rather than
// play bytes the caller has not handed over, and the writer sleeps until a buffer comes.
//
// A PCM that fails beyond snd_pcm_recover (the sound server went away) is closed, and the
// writer opens it again about once a second, re-reading ALSA's configuration each time so a
// new server is found; the loss and the return are said in one line each. What the writer
// had taken and not yet written plays first when the PCM is back, so the music goes on where
// it stopped.
//
// A position query reads what the writer published and carries it forward on the clock
// while the PCM runs, so the caller's thread never calls into ALSA. A 200 ms PCM buffer in
// periods of about 66 ms leaves 133 ms for a writer that wakes late and wakes it 15 times a
// second. (300 ms in periods of 100 ms saved a sixth of the wake-ups through PulseAudio, but
// PipeWire's plugin then let gaps of a few quanta through on a loaded machine.)
#include <alsa/asoundlib.h>
#include <errno.h>  // program_invocation_short_name
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_priority.h"
#include "platform/wave_device.h"

namespace {

const unsigned PLAT_ALSA_BUFFER_US = 200000;
const unsigned PLAT_ALSA_PERIOD_US = 66666;
const int PLAT_ALSA_RETRY_MS = 1000;

}  // namespace

struct PlatAlsaStream {
  std::string name;
  WAVEFORMATEX format;
  unsigned frameBytes;
  int wakeFd;  // an eventfd: readable for a stop, or for a buffer queued while the writer starved
  std::atomic<bool> stopping;
  std::thread writer;
  PlatWaveOut* wave;
  // The writer's own (and the opener's before it starts).
  snd_pcm_t* pcm;  // null while the device is lost
  snd_pcm_uframes_t bufferFrames;
  snd_pcm_uframes_t periodFrames;
  std::vector<pollfd> fds;    // the PCM's descriptors, then wakeFd
  std::vector<char> staging;  // taken from the queue, not yet written to the PCM
  size_t pendingBytes;        // at the start of staging
  // Under the wave record's lock.
  uint64_t bytesInPcm;  // stream bytes handed to the PCM
  uint64_t bytesGone;   // of those, the bytes no longer in the PCM's buffer, when measured
  uint64_t goneAtNs;    // when that was measured
  bool running;         // the PCM was running then, so the position moves with the clock
  bool starved;         // the writer waits for a buffer to be queued
};

namespace {

// ALSA's library reports its failures on stderr by default; the wave output says in one line
// of its own what failed, so the library's lines are dropped.
void PlatAlsaQuietErrors(const char*, int, const char*, int, const char*, ...) {}

void PlatAlsaSilenceLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(PlatAlsaQuietErrors); });
}

void PlatAlsaSay(const char* what, const PlatAlsaStream* s, int error, const char* then) {
  if (error)
    std::fprintf(stderr, "%s: %s: ALSA's \"%s\" device (%s)%s\n", program_invocation_short_name, what, s->name.c_str(),
                 snd_strerror(error), then);
  else
    std::fprintf(stderr, "%s: %s: ALSA's \"%s\" device\n", program_invocation_short_name, what, s->name.c_str());
}

int PlatAlsaConfigure(snd_pcm_t* pcm, const WAVEFORMATEX& format, snd_pcm_uframes_t* bufferFrames,
                      snd_pcm_uframes_t* periodFrames) {
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  unsigned rate = format.nSamplesPerSec, bufferUs = PLAT_ALSA_BUFFER_US, periodUs = PLAT_ALSA_PERIOD_US;
  int err;
  if ((err = snd_pcm_hw_params_any(pcm, hw)) < 0 ||
      (err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
      (err = snd_pcm_hw_params_set_format(pcm, hw, format.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8
                                                                               : SND_PCM_FORMAT_S16_LE)) < 0 ||
      (err = snd_pcm_hw_params_set_channels(pcm, hw, format.nChannels)) < 0 ||
      (err = snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr)) < 0 ||
      (err = snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferUs, nullptr)) < 0 ||
      (err = snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodUs, nullptr)) < 0 ||
      (err = snd_pcm_hw_params(pcm, hw)) < 0)
    return err;
  snd_pcm_hw_params_get_buffer_size(hw, bufferFrames);
  snd_pcm_hw_params_get_period_size(hw, periodFrames, nullptr);

  // Wake when a period is free; start as soon as the first period is queued.
  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  if ((err = snd_pcm_sw_params_current(pcm, sw)) < 0 ||
      (err = snd_pcm_sw_params_set_avail_min(pcm, sw, *periodFrames)) < 0 ||
      (err = snd_pcm_sw_params_set_start_threshold(pcm, sw, *periodFrames)) < 0 ||
      (err = snd_pcm_sw_params(pcm, sw)) < 0)
    return err;
  return 0;
}

// Opens and configures the PCM (left prepared), with its descriptors and a staging buffer
// of its size; ALSA's error code when it can't.
int PlatAlsaOpenPcm(PlatAlsaStream* s) {
  snd_pcm_t* pcm = nullptr;
  int err = snd_pcm_open(&pcm, s->name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (err >= 0) err = PlatAlsaConfigure(pcm, s->format, &s->bufferFrames, &s->periodFrames);
  int count = err >= 0 ? snd_pcm_poll_descriptors_count(pcm) : 0;
  if (err >= 0 && count < 0) err = count;
  if (err < 0) {
    if (pcm) snd_pcm_close(pcm);
    return err;
  }
  s->pcm = pcm;
  s->fds.assign((size_t)count + 1, pollfd{});
  snd_pcm_poll_descriptors(pcm, s->fds.data(), (unsigned)count);
  s->fds.back() = pollfd{s->wakeFd, POLLIN, 0};
  s->staging.resize(std::max(s->staging.size(), (size_t)s->bufferFrames * s->frameBytes));
  return 0;
}

void PlatAlsaClosePcm(PlatAlsaStream* s) {
  snd_pcm_close(s->pcm);
  s->pcm = nullptr;
  s->fds.assign(1, pollfd{s->wakeFd, POLLIN, 0});
}

// Waits up to `ms` (-1: for ever) for wakeFd and clears it; false when the writer must stop.
bool PlatAlsaSleep(PlatAlsaStream* s, int ms) {
  pollfd wake{s->wakeFd, POLLIN, 0};
  if (poll(&wake, 1, ms) > 0) {
    uint64_t count;
    ssize_t cleared = read(s->wakeFd, &count, sizeof count);
    (void)cleared;
  }
  return !s->stopping.load();
}

// The PCM failed for good: it is closed, said once, and tried again by the writer.
void PlatAlsaLose(PlatAlsaStream* s, int error) {
  PlatAlsaClosePcm(s);
  PlatAlsaSay("sound lost", s, error, "; trying again every second");
}

// A lost PCM, tried again after a second; a new sound server is seen since ALSA's
// configuration is read again.
bool PlatAlsaRetry(PlatAlsaStream* s) {
  if (!PlatAlsaSleep(s, PLAT_ALSA_RETRY_MS)) return false;
  snd_config_update_free_global();
  if (PlatAlsaOpenPcm(s) == 0) PlatAlsaSay("sound is back", s, 0, "");
  return true;
}

// Free frames in the PCM's buffer, after recovering from an underrun or a suspend; an
// error code when the PCM failed beyond that.
snd_pcm_sframes_t PlatAlsaRoom(snd_pcm_t* pcm) {
  snd_pcm_sframes_t room = snd_pcm_avail_update(pcm);
  if (room >= 0) return room;
  int err = snd_pcm_recover(pcm, (int)room, 1);
  return err < 0 ? err : snd_pcm_avail_update(pcm);
}

// Writes what is pending in staging, as far as the PCM takes it; an error code when the PCM
// failed beyond recovery.
int PlatAlsaWritePending(PlatAlsaStream* s) {
  if (!s->pendingBytes) return 0;
  snd_pcm_sframes_t written = snd_pcm_writei(s->pcm, s->staging.data(), s->pendingBytes / s->frameBytes);
  if (written == -EAGAIN) return 0;
  if (written < 0) return std::min(snd_pcm_recover(s->pcm, (int)written, 1), 0);
  size_t bytes = (size_t)written * s->frameBytes;
  std::memmove(s->staging.data(), s->staging.data() + bytes, s->pendingBytes - bytes);
  s->pendingBytes -= bytes;
  return 0;
}

// Under the lock: publishes the position and takes as many queued bytes as the PCM has room
// for, when nothing is pending. True when nothing is left to write; `finished` when a buffer
// was taken whole.
bool PlatAlsaTakeLocked(PlatAlsaStream* s, snd_pcm_uframes_t room, bool* finished) {
  PlatWaveOut& wave = *s->wave;
  uint64_t queued = (uint64_t)(s->bufferFrames - std::min(room, s->bufferFrames)) * s->frameBytes;
  s->bytesInPcm = wave.takenBytes - s->pendingBytes;
  s->bytesGone = s->bytesInPcm > queued ? s->bytesInPcm - queued : 0;
  s->goneAtNs = PlatMonotonicNanoseconds();
  s->running = snd_pcm_state(s->pcm) == SND_PCM_STATE_RUNNING;
  if (s->pendingBytes == 0)
    s->pendingBytes = PlatWaveTakeLocked(wave, (uint64_t)room * s->frameBytes, [&](const char* bytes, uint64_t count) {
      std::memcpy(s->staging.data() + s->pendingBytes, bytes, count);
      s->pendingBytes += count;
    }, finished);
  s->starved = s->pendingBytes == 0 && wave.queue.empty();
  return s->starved;
}

// One turn of the writer; an error code when the PCM failed beyond recovery. `starved` tells
// whether the queue ran out.
int PlatAlsaTurn(PlatAlsaStream* s, bool* starved) {
  snd_pcm_sframes_t room = PlatAlsaRoom(s->pcm);
  if (room < 0) return (int)room;
  int err = PlatAlsaWritePending(s);
  if (err < 0) return err;
  if ((room = PlatAlsaRoom(s->pcm)) < 0) return (int)room;
  bool finished = false;
  {
    std::lock_guard<std::mutex> guard(s->wave->lock);
    *starved = PlatAlsaTakeLocked(s, (snd_pcm_uframes_t)room, &finished);
  }
  PlatWaveSignal(*s->wave, finished);
  if ((err = PlatAlsaWritePending(s)) < 0) return err;
  // Nothing more to write: what is queued below the start threshold plays now.
  if (*starved && snd_pcm_state(s->pcm) == SND_PCM_STATE_PREPARED) snd_pcm_start(s->pcm);
  return 0;
}

// Sleeps until the PCM has room for a period, a buffer is queued to a starved writer, or the
// writer must stop; false for the last. A starved writer whose PCM still plays wakes every
// period to publish the position.
bool PlatAlsaWait(PlatAlsaStream* s, bool starved) {
  int periodMs = (int)(s->periodFrames * 1000 / s->format.nSamplesPerSec) + 1;
  if (starved) return PlatAlsaSleep(s, snd_pcm_state(s->pcm) == SND_PCM_STATE_RUNNING ? periodMs : -1);
  size_t pcmFds = s->fds.size() - 1;
  // The PCM's descriptor paces the writer (PulseAudio's becomes readable as the server asks
  // for more); a wait of a whole buffer only guards against a descriptor that never does.
  int bufferMs = (int)(s->bufferFrames * 1000 / s->format.nSamplesPerSec);
  if (poll(s->fds.data(), s->fds.size(), bufferMs) < 0 && errno != EINTR) return false;
  if (s->fds.back().revents && !PlatAlsaSleep(s, 0)) return false;
  unsigned short events = 0;
  if (snd_pcm_poll_descriptors_revents(s->pcm, s->fds.data(), (unsigned)pcmFds, &events) < 0 ||
      (events & (POLLOUT | POLLERR)))
    return true;
  // A buffer's time passed with the descriptors quiet: a turn writes what room there is.
  if (std::none_of(s->fds.begin(), s->fds.begin() + (long)pcmFds, [](const pollfd& fd) { return fd.revents; }))
    return true;
  // A descriptor readable without room (PipeWire's stays so) would end the next poll at
  // once: sleep on the clock instead, until a period should be free.
  snd_pcm_sframes_t room = snd_pcm_avail_update(s->pcm);
  if (room < 0 || (snd_pcm_uframes_t)room >= s->periodFrames) return true;
  int ms = (int)((s->periodFrames - (snd_pcm_uframes_t)room) * 1000 / s->format.nSamplesPerSec) + 1;
  return PlatAlsaSleep(s, ms);
}

void PlatAlsaWriter(PlatAlsaStream* s) {
  pthread_setname_np(pthread_self(), "wave writer");
  PlatRaiseCurrentThreadForSound();
  // After a stop the PCM is set up but not prepared; a fresh one is prepared already.
  if (s->pcm && snd_pcm_state(s->pcm) != SND_PCM_STATE_PREPARED) snd_pcm_prepare(s->pcm);
  for (;;) {
    if (!s->pcm) {
      if (!PlatAlsaRetry(s)) return;
      continue;
    }
    bool starved = false;
    int err = PlatAlsaTurn(s, &starved);
    if (err < 0) {
      PlatAlsaLose(s, err);
      continue;
    }
    if (!PlatAlsaWait(s, starved)) return;
  }
}

}  // namespace

PlatAlsaStream* PlatAlsaOpen(const WAVEFORMATEX& format, const char* name) {
  PlatAlsaSilenceLibrary();
  int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0) return nullptr;
  PlatAlsaStream* s = new PlatAlsaStream{};
  s->name = name;
  s->format = format;
  s->frameBytes = format.nBlockAlign;
  s->wakeFd = wakeFd;
  s->fds.assign(1, pollfd{wakeFd, POLLIN, 0});
  // Opened from a raised thread: the threads a plugin starts for the PCM (PulseAudio's
  // mainloop, which carries every write to the server) inherit its priority. The writer,
  // raised too, opens it again after a loss.
  int err = 0;
  std::thread opener([&] {
    PlatRaiseCurrentThreadForSound();
    err = PlatAlsaOpenPcm(s);
  });
  opener.join();
  if (err < 0) PlatAlsaSay("no sound", s, err, "; trying again every second");
  return s;
}

void PlatAlsaResetLocked(PlatAlsaStream* s) {
  s->bytesInPcm = s->bytesGone = 0;
  s->running = s->starved = false;
}

void PlatAlsaQueuedLocked(PlatAlsaStream* s) {
  if (!s->starved) return;
  s->starved = false;
  uint64_t one = 1;
  ssize_t signalled = write(s->wakeFd, &one, sizeof one);  // an eventfd write only fails when full
  (void)signalled;
}

void PlatAlsaStart(PlatAlsaStream* s, PlatWaveOut* wave) {
  if (s->writer.joinable()) return;
  s->wave = wave;
  s->writer = std::thread(PlatAlsaWriter, s);
}

uint64_t PlatAlsaPlayedBytesLocked(PlatAlsaStream* s) {
  if (!s->running) return s->bytesGone;
  uint64_t since = (PlatMonotonicNanoseconds() - s->goneAtNs) * s->format.nSamplesPerSec / 1000000000u;
  return std::min(s->bytesGone + since * s->frameBytes, s->bytesInPcm);
}

void PlatAlsaStop(PlatAlsaStream* s) {
  if (s->writer.joinable()) {
    s->stopping.store(true);
    uint64_t one = 1;
    ssize_t signalled = write(s->wakeFd, &one, sizeof one);
    (void)signalled;
    s->writer.join();
    s->stopping.store(false);
    uint64_t count;  // the stop's wake-up, cleared for the next writer
    ssize_t cleared = read(s->wakeFd, &count, sizeof count);
    (void)cleared;
  }
  // The music stops at once: what is queued is dropped, not drained.
  s->pendingBytes = 0;
  if (s->pcm) snd_pcm_drop(s->pcm);
}

void PlatAlsaClose(PlatAlsaStream* s) {
  PlatAlsaStop(s);
  if (s->pcm) snd_pcm_close(s->pcm);
  close(s->wakeFd);
  delete s;
}
