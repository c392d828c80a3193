// The ALSA device of the wave output: an ALSA PCM ("default" unless ORVENNE_ALSA_PCM names
// another; through PulseAudio or PipeWire where they run), fed by a writer thread of its own.
//
// The writer sleeps in poll() until the PCM has room for a period. Then it publishes the
// position, the bytes written minus those still waiting in the PCM's buffer, copies as much
// of the looping buffer as there is room for (under the wave record's lock, into a buffer of
// its own) and writes it to the PCM with the lock released. A position query reads what was
// published and carries it forward on the clock while the PCM runs, so the player's thread
// never calls into ALSA and never waits behind a call that the sound server may hold up.
//
// The sizes trade two ways of failing on a busy machine. The writer copies up to a PCM
// buffer ahead of the position, so a caller that refills its looping buffer behind the
// position (the player: 16 blocks, 341 ms) must not fall further behind than its buffer
// minus ours. The PCM buffer must in turn outlast a writer that wakes late. 150 ms leaves
// about 170 ms for the one and 100 ms for the other; a period of 50 ms wakes the writer 20
// times a second.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/thread_priority.h"
#include "platform/wave_device.h"

namespace {

const unsigned PLAT_ALSA_BUFFER_US = 150000;
const unsigned PLAT_ALSA_PERIOD_US = 50000;

}  // namespace

struct PlatAlsaStream {
  snd_pcm_t* pcm;
  unsigned frameBytes;
  unsigned rate;
  snd_pcm_uframes_t bufferFrames;
  int stopFd;  // an eventfd: readable once the writer must stop
  std::thread writer;
  std::vector<char> staging;  // the writer's copy of the bytes it is writing
  PlatWaveOut* wave;
  // Under the wave record's lock: what the writer published.
  uint64_t bytesWritten;  // bytes handed to the PCM
  uint64_t bytesTaken;    // of those, the bytes no longer in the PCM's buffer, when measured
  uint64_t takenAtNs;     // when that was measured
  bool running;           // the PCM was running then, so the position moves with the clock
};

namespace {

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

// Copies up to `frames` frames of the looping buffer (no more than the staging buffer
// holds), from what was written so far and across its end if need be, into the staging
// buffer; 0 when every loop has been written.
snd_pcm_uframes_t PlatAlsaTake(PlatAlsaStream* s, snd_pcm_uframes_t frames) {
  PlatWaveOut& wave = *s->wave;
  std::lock_guard<std::mutex> guard(wave.lock);
  if (!wave.header) return 0;
  uint64_t count = std::min<uint64_t>({(uint64_t)frames * s->frameBytes, (uint64_t)s->staging.size(),
                                       wave.totalBytes - s->bytesWritten});
  count -= count % s->frameBytes;
  for (uint64_t done = 0; done < count;) {
    uint64_t piece = std::min(PlatWaveBytesToEnd(wave, s->bytesWritten + done), count - done);
    std::memcpy(s->staging.data() + done, PlatWaveByteAt(wave, s->bytesWritten + done), piece);
    done += piece;
  }
  return count / s->frameBytes;
}

bool PlatAlsaAllWritten(PlatAlsaStream* s) {
  std::lock_guard<std::mutex> guard(s->wave->lock);
  return s->bytesWritten >= s->wave->totalBytes;
}

// Publishes the position: the bytes written minus those still in the PCM's buffer. (The
// server's own latency is left out: counting it would only keep the writer further ahead of
// the position, and so of the caller.)
void PlatAlsaPublish(PlatAlsaStream* s, snd_pcm_uframes_t room, bool running) {
  uint64_t now = PlatMonotonicNanoseconds();
  std::lock_guard<std::mutex> guard(s->wave->lock);
  uint64_t queued = (uint64_t)(s->bufferFrames - std::min(room, s->bufferFrames)) * s->frameBytes;
  s->bytesTaken = s->bytesWritten > queued ? s->bytesWritten - queued : 0;
  s->takenAtNs = now;
  s->running = running;
}

void PlatAlsaCountWritten(PlatAlsaStream* s, snd_pcm_uframes_t frames) {
  std::lock_guard<std::mutex> guard(s->wave->lock);
  s->bytesWritten += (uint64_t)frames * s->frameBytes;
}

// One turn of the writer: measures the PCM's room, publishes the position, and writes as
// much of the looping buffer as there is room for, in one write. False when the PCM failed
// beyond recovery.
bool PlatAlsaTurn(PlatAlsaStream* s) {
  snd_pcm_sframes_t room = snd_pcm_avail_update(s->pcm);
  if (room < 0) {
    // An underrun or a suspend: prepare again and go on; anything else ends playback.
    if (snd_pcm_recover(s->pcm, (int)room, 1) < 0 || (room = snd_pcm_avail_update(s->pcm)) < 0) return false;
  }
  PlatAlsaPublish(s, (snd_pcm_uframes_t)room, snd_pcm_state(s->pcm) == SND_PCM_STATE_RUNNING);
  snd_pcm_uframes_t frames = PlatAlsaTake(s, (snd_pcm_uframes_t)room);
  if (frames == 0) {
    // All written: a short buffer that never reached the start threshold starts now.
    if (PlatAlsaAllWritten(s) && snd_pcm_state(s->pcm) == SND_PCM_STATE_PREPARED) snd_pcm_start(s->pcm);
    return true;
  }
  snd_pcm_sframes_t written = snd_pcm_writei(s->pcm, s->staging.data(), frames);
  if (written >= 0) PlatAlsaCountWritten(s, (snd_pcm_uframes_t)written);
  return written >= 0 || written == -EAGAIN || snd_pcm_recover(s->pcm, (int)written, 1) >= 0;
}

// Waits until the PCM has room for a period (or failed) or the writer must stop; true to
// go on. Once everything is written the PCM stays writable and only the clock paces the
// position, until the PCM has played it all.
bool PlatAlsaWait(PlatAlsaStream* s, std::vector<pollfd>& fds) {
  size_t pcmFds = fds.size() - 1;
  pollfd& stop = fds[pcmFds];
  if (PlatAlsaAllWritten(s)) {
    if (poll(&stop, 1, (int)(PLAT_ALSA_PERIOD_US / 1000)) < 0 && errno != EINTR) return false;
    return !stop.revents && snd_pcm_state(s->pcm) == SND_PCM_STATE_RUNNING;
  }
  for (;;) {
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return false;
    if (stop.revents) return false;
    unsigned short events = 0;
    if (snd_pcm_poll_descriptors_revents(s->pcm, fds.data(), (unsigned)pcmFds, &events) < 0) return false;
    if (events & (POLLOUT | POLLERR)) return true;
  }
}

void PlatAlsaWriter(PlatAlsaStream* s) {
  pthread_setname_np(pthread_self(), "wave writer");
  PlatRaiseCurrentThreadForSound();
  int pcmFds = snd_pcm_poll_descriptors_count(s->pcm);
  if (pcmFds < 0) return;
  std::vector<pollfd> fds((size_t)pcmFds + 1);
  snd_pcm_poll_descriptors(s->pcm, fds.data(), (unsigned)pcmFds);
  fds[(size_t)pcmFds] = pollfd{s->stopFd, POLLIN, 0};
  do {
    if (!PlatAlsaTurn(s)) return;
  } while (PlatAlsaWait(s, fds));
}

}  // namespace

PlatAlsaStream* PlatAlsaOpen(const WAVEFORMATEX& format, const char* name, int* error) {
  PlatAlsaSilenceLibrary();
  snd_pcm_t* pcm = nullptr;
  snd_pcm_uframes_t bufferFrames = 0, periodFrames = 0;
  // Opened from a raised thread: the threads a plugin starts for the PCM (PulseAudio's
  // mainloop, which carries every write to the server) inherit its priority.
  int err = 0;
  std::thread opener([&] {
    PlatRaiseCurrentThreadForSound();
    err = snd_pcm_open(&pcm, name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err >= 0) err = PlatAlsaConfigure(pcm, format, &bufferFrames, &periodFrames);
  });
  opener.join();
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
    s->bytesWritten = s->bytesTaken = 0;
    s->running = false;
  }
  snd_pcm_prepare(s->pcm);
  uint64_t stale;  // a stop left from the last playback; one read clears an eventfd
  ssize_t cleared = read(s->stopFd, &stale, sizeof stale);
  (void)cleared;
  s->writer = std::thread(PlatAlsaWriter, s);
}

uint64_t PlatAlsaPlayedBytes(PlatAlsaStream* s) {
  if (!s->running) return s->bytesTaken;
  uint64_t since = (PlatMonotonicNanoseconds() - s->takenAtNs) * s->rate / 1000000000u;
  return std::min(s->bytesTaken + since * s->frameBytes, s->bytesWritten);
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
