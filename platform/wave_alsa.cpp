// The ALSA device of the wave output: an ALSA PCM ("default" unless ORVENNE_ALSA_PCM names
// another; through PulseAudio or PipeWire where they run), fed by a writer thread of its own.
//
// The writer sleeps in poll() until the PCM has room for a period, copies that much of the
// looping buffer (under the wave record's lock, into a buffer of its own), writes it to the
// PCM with the lock released, and then measures the PCM's delay and publishes the position
// heard: bytes written minus the bytes still queued. A position query reads what was
// published and carries it forward on the clock while the PCM runs, so the player's thread
// never calls into ALSA and never waits behind a call that the sound server may hold up.
//
// The buffer (200 ms) rides out a busy machine; the period (50 ms) sets how often the writer
// wakes. Both fit in the player's looping buffer of 341 ms: the writer is never more than
// the PCM buffer ahead of the position the player renders behind.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/thread_priority.h"
#include "platform/wave_device.h"

namespace {

const unsigned PLAT_ALSA_BUFFER_US = 200000;
const unsigned PLAT_ALSA_PERIOD_US = 50000;

}  // namespace

struct PlatAlsaStream {
  snd_pcm_t* pcm;
  unsigned frameBytes;
  unsigned rate;
  snd_pcm_uframes_t bufferFrames;
  snd_pcm_uframes_t periodFrames;
  int stopFd;  // an eventfd: readable once the writer must stop
  std::thread writer;
  std::vector<char> staging;  // the writer's copy of the bytes it is writing
  PlatWaveOut* wave;
  // Under the wave record's lock: what the writer published.
  uint64_t bytesWritten;  // bytes handed to the PCM
  uint64_t bytesHeard;    // bytes written minus the PCM's delay, when last measured
  uint64_t heardAtNs;     // when that was measured
  bool running;           // the PCM was running then, so the position moves with the clock
};

namespace {

uint64_t PlatAlsaNowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

// ALSA's library reports its failures on stderr by default; the wave output says in one line
// of its own what failed, so the library's lines are dropped.
void PlatAlsaQuietErrors(const char*, int, const char*, int, const char*, ...) {}

void PlatAlsaSilenceLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(PlatAlsaQuietErrors); });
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

// Copies up to `frames` frames of the looping buffer from what was written so far, in one
// piece, into the staging buffer; 0 when every loop has been written.
snd_pcm_uframes_t PlatAlsaTake(PlatAlsaStream* s, snd_pcm_uframes_t frames) {
  PlatWaveOut& wave = *s->wave;
  std::lock_guard<std::mutex> guard(wave.lock);
  if (!wave.header || s->bytesWritten >= wave.totalBytes) return 0;
  uint64_t count = std::min<uint64_t>({(uint64_t)frames * s->frameBytes, PlatWaveBytesToEnd(wave, s->bytesWritten),
                                       wave.totalBytes - s->bytesWritten});
  count -= count % s->frameBytes;
  std::memcpy(s->staging.data(), PlatWaveByteAt(wave, s->bytesWritten), count);
  return count / s->frameBytes;
}

void PlatAlsaCountWritten(PlatAlsaStream* s, snd_pcm_uframes_t frames) {
  std::lock_guard<std::mutex> guard(s->wave->lock);
  s->bytesWritten += (uint64_t)frames * s->frameBytes;
}

// Writes into whatever room the PCM has, a buffer's worth at most, so that a PCM that
// takes everything at once still lets the writer see a stop. False when the PCM failed
// beyond recovery.
bool PlatAlsaFill(PlatAlsaStream* s) {
  for (snd_pcm_uframes_t budget = s->bufferFrames; budget > 0;) {
    snd_pcm_sframes_t room = snd_pcm_avail_update(s->pcm);
    if (room < 0) {
      // An underrun or a suspend: prepare again and go on; anything else ends playback.
      if (snd_pcm_recover(s->pcm, (int)room, 1) < 0) return false;
      continue;
    }
    if (room == 0) return true;
    snd_pcm_uframes_t frames = PlatAlsaTake(s, std::min<snd_pcm_uframes_t>(room, budget));
    if (frames == 0) {
      // All written: a short buffer that never reached the start threshold starts now.
      if (snd_pcm_state(s->pcm) == SND_PCM_STATE_PREPARED) snd_pcm_start(s->pcm);
      return true;
    }
    snd_pcm_sframes_t written = snd_pcm_writei(s->pcm, s->staging.data(), frames);
    if (written == -EAGAIN) return true;
    if (written < 0) {
      if (snd_pcm_recover(s->pcm, (int)written, 1) < 0) return false;
      continue;
    }
    PlatAlsaCountWritten(s, (snd_pcm_uframes_t)written);
    budget -= (snd_pcm_uframes_t)written;
  }
  return true;
}

// Measures the PCM's delay (outside the lock) and publishes the position heard.
void PlatAlsaPublish(PlatAlsaStream* s) {
  snd_pcm_sframes_t delay = 0;
  bool running = snd_pcm_state(s->pcm) == SND_PCM_STATE_RUNNING;
  if (snd_pcm_delay(s->pcm, &delay) < 0 || delay < 0) delay = 0;
  uint64_t now = PlatAlsaNowNs();
  std::lock_guard<std::mutex> guard(s->wave->lock);
  uint64_t queued = std::min<uint64_t>((uint64_t)delay, s->bufferFrames) * s->frameBytes;
  s->bytesHeard = s->bytesWritten > queued ? s->bytesWritten - queued : 0;
  s->heardAtNs = now;
  s->running = running;
}

bool PlatAlsaAllWritten(PlatAlsaStream* s) {
  std::lock_guard<std::mutex> guard(s->wave->lock);
  return s->bytesWritten >= s->wave->totalBytes;
}

// Waits until the PCM has room for a period or the writer must stop; true to go on.
bool PlatAlsaWait(PlatAlsaStream* s, std::vector<pollfd>& fds) {
  size_t pcmFds = fds.size() - 1;
  // Once everything is written the PCM stays writable: only the clock paces the position.
  int timeoutMs = PlatAlsaAllWritten(s) ? (int)(PLAT_ALSA_PERIOD_US / 1000) : -1;
  nfds_t count = timeoutMs < 0 ? fds.size() : 1;
  pollfd* first = timeoutMs < 0 ? fds.data() : &fds[pcmFds];
  if (poll(first, count, timeoutMs) < 0 && errno != EINTR) return false;
  if (fds[pcmFds].revents) return false;
  if (timeoutMs >= 0) return snd_pcm_state(s->pcm) == SND_PCM_STATE_RUNNING;
  unsigned short events = 0;
  snd_pcm_poll_descriptors_revents(s->pcm, fds.data(), (unsigned)pcmFds, &events);
  return true;
}

void PlatAlsaWriter(PlatAlsaStream* s) {
  PlatRaiseCurrentThreadToRealtime();
  int pcmFds = snd_pcm_poll_descriptors_count(s->pcm);
  if (pcmFds < 0) return;
  std::vector<pollfd> fds((size_t)pcmFds + 1);
  snd_pcm_poll_descriptors(s->pcm, fds.data(), (unsigned)pcmFds);
  fds[(size_t)pcmFds] = pollfd{s->stopFd, POLLIN, 0};
  do {
    if (!PlatAlsaFill(s)) return;
    PlatAlsaPublish(s);
  } while (PlatAlsaWait(s, fds));
}

}  // namespace

PlatAlsaStream* PlatAlsaOpen(const WAVEFORMATEX& format, const char* name, int* error) {
  PlatAlsaSilenceLibrary();
  snd_pcm_t* pcm = nullptr;
  snd_pcm_uframes_t bufferFrames = 0, periodFrames = 0;
  int err = snd_pcm_open(&pcm, name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (err >= 0) err = PlatAlsaConfigure(pcm, format, &bufferFrames, &periodFrames);
  int stopFd = err >= 0 ? eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
  if (err >= 0 && stopFd < 0) err = -errno;
  if (err < 0) {
    if (pcm) snd_pcm_close(pcm);
    *error = err;
    return nullptr;
  }
  PlatAlsaStream* s = new PlatAlsaStream{};
  s->pcm = pcm;
  s->frameBytes = format.nBlockAlign;
  s->rate = format.nSamplesPerSec;
  s->bufferFrames = bufferFrames;
  s->periodFrames = periodFrames;
  s->stopFd = stopFd;
  s->staging.resize(bufferFrames * s->frameBytes);
  return s;
}

const char* PlatAlsaErrorText(int error) { return snd_strerror(error); }

void PlatAlsaStart(PlatAlsaStream* s, PlatWaveOut* wave) {
  PlatAlsaStop(s);
  {
    std::lock_guard<std::mutex> guard(wave->lock);
    s->wave = wave;
    s->bytesWritten = s->bytesHeard = 0;
    s->running = false;
  }
  snd_pcm_prepare(s->pcm);
  uint64_t drained;
  while (read(s->stopFd, &drained, sizeof drained) > 0) {
  }
  s->writer = std::thread(PlatAlsaWriter, s);
}

uint64_t PlatAlsaPlayedBytes(PlatAlsaStream* s) {
  if (!s->running) return s->bytesHeard;
  uint64_t since = (PlatAlsaNowNs() - s->heardAtNs) * s->rate / 1000000000u;
  return std::min(s->bytesHeard + since * s->frameBytes, s->bytesWritten);
}

void PlatAlsaStop(PlatAlsaStream* s) {
  if (s->writer.joinable()) {
    uint64_t one = 1;
    ssize_t signalled = write(s->stopFd, &one, sizeof one);  // an eventfd write only fails when full
    (void)signalled;
    s->writer.join();
  }
  // The music stops at once: what is queued is dropped, not drained.
  snd_pcm_drop(s->pcm);
}

void PlatAlsaClose(PlatAlsaStream* s) {
  PlatAlsaStop(s);
  snd_pcm_close(s->pcm);
  close(s->stopFd);
  delete s;
}
