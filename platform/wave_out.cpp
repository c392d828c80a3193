// Wave output: the waveOut functions over two devices, an ALSA PCM and a virtual device.
// The virtual device "plays" its queue on a clock, real time or a manual clock that tests
// advance, at the format's byte rate, whenever a position is asked for, a buffer is written
// and at waveOutReset. When asked to record (into a WAV file, or in memory for tests) it
// copies the bytes it played from the caller's buffers as it plays them, so a recording is
// exactly the stream the caller handed over. Unasked, it keeps nothing.
//
// Positions are byte counts since waveOutWrite, returned in MMTIME's 32-bit `cb` (they wrap
// after 4 GiB, which keeps every block boundary of a power-of-two buffer in place).
#include <errno.h>  // program_invocation_short_name

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/handle_table.h"
#include "platform/platform.h"
#include "platform/wave_device.h"
#include "platform/win32.h"

namespace {

// Recordings above this size stop growing in memory (the WAV file still gets everything).
const size_t PLAT_RECORDING_LIMIT = 256u << 20;

struct PlatWaveHandle {
  std::unique_ptr<PlatWaveOut> wave;
};

PlatHandleTable<PlatWaveHandle>& PlatWaveHandles() {
  static PlatHandleTable<PlatWaveHandle> table{PLAT_KIND_WAVEOUT, {}, {}, {}};
  return table;
}

struct PlatWaveSettings {
  std::mutex lock;
  bool deviceChosen = false;
  PlatWaveDevice device = PLAT_WAVE_ALSA;
  bool recordPathChosen = false;
  std::string recordPath;
  bool alsaPcmChosen = false;
  std::string alsaPcm = "default";
  bool keepRecording = false;
  bool manualClock = false;
  std::atomic<uint64_t> manualFrames{0};
  std::vector<uint8_t> recording;
  PlatWavFile wavFile{nullptr, 0};
};

PlatWaveSettings& PlatWave() {
  static PlatWaveSettings settings;
  return settings;
}

// Reads ORVENNE_WAVE, ORVENNE_WAVE_RECORD and ORVENNE_ALSA_PCM once, unless a test chose
// first.
void PlatWaveReadEnvironment(PlatWaveSettings& s) {
  if (!s.deviceChosen) {
    s.deviceChosen = true;
    const char* name = std::getenv("ORVENNE_WAVE");
    std::string device = name ? name : "alsa";
    s.device = device == "virtual" ? PLAT_WAVE_VIRTUAL : device == "none" ? PLAT_WAVE_NONE : PLAT_WAVE_ALSA;
  }
  if (!s.recordPathChosen) {
    s.recordPathChosen = true;
    const char* path = std::getenv("ORVENNE_WAVE_RECORD");
    s.recordPath = path ? path : "";
  }
  if (!s.alsaPcmChosen) {
    s.alsaPcmChosen = true;
    const char* pcm = std::getenv("ORVENNE_ALSA_PCM");
    if (pcm && *pcm) s.alsaPcm = pcm;
  }
}

// The virtual clock in frames: real time since an arbitrary origin, or the manual clock.
uint64_t PlatVirtualClockFrames(const PlatWaveOut& wave) {
  PlatWaveSettings& s = PlatWave();
  if (s.manualClock) return s.manualFrames.load();
  uint64_t ns = PlatMonotonicNanoseconds();
  return (uint64_t)((unsigned __int128)ns * wave.format.nSamplesPerSec / 1000000000u);
}

// Copies bytes the virtual device played into the recordings that were asked for: the WAV
// file, and the bytes kept in memory for tests.
void PlatVirtualRecord(const char* bytes, uint64_t count) {
  PlatWaveSettings& s = PlatWave();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.keepRecording && s.recording.size() + count <= PLAT_RECORDING_LIMIT)
    s.recording.insert(s.recording.end(), (const uint8_t*)bytes, (const uint8_t*)bytes + count);
  if (s.wavFile.file) PlatWavWrite(&s.wavFile, bytes, (DWORD)count);
}

// The virtual device plays what its clock allows since the stream started: it takes those
// bytes from the queue and records them. With the queue empty it waits, and the next buffer
// plays from the clock reading of its write on.
void PlatVirtualPlayLocked(PlatWaveOut& wave) {
  uint64_t due = (PlatVirtualClockFrames(wave) - wave.clockStart) * wave.format.nBlockAlign;
  bool finished = false;
  if (due > wave.takenBytes) PlatWaveTakeLocked(wave, due - wave.takenBytes, PlatVirtualRecord, &finished);
  PlatWaveSignal(wave, finished);  // under the lock here: the virtual device serves tests
}

// Bytes heard so far in the stream; called under the record's lock.
uint64_t PlatPlayedBytesLocked(PlatWaveOut& wave) {
  uint64_t played = wave.takenBytes;
  if (wave.device == PLAT_WAVE_VIRTUAL)
    PlatVirtualPlayLocked(wave), played = wave.takenBytes;
  else if (wave.alsa)
    played = PlatAlsaPlayedBytesLocked(wave.alsa);
  played = std::max(played, wave.reported);
  wave.reported = played;
  return played;
}

bool PlatFormatSupported(LPCWAVEFORMATEX f) {
  return f && f->wFormatTag == WAVE_FORMAT_PCM && (f->nChannels == 1 || f->nChannels == 2) &&
         (f->wBitsPerSample == 8 || f->wBitsPerSample == 16) && f->nSamplesPerSec >= 1000 &&
         f->nSamplesPerSec <= 192000 && f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8;
}

std::string PlatAlsaPcmName() {
  PlatWaveSettings& s = PlatWave();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.alsaPcm;
}

PlatWaveOut* PlatWaveFromHandle(HWAVEOUT device) {
  PlatWaveHandle* handle = PlatHandleGet(PlatWaveHandles(), PlatHandleNumber(device));
  return handle ? handle->wave.get() : nullptr;
}

// Ends the stream: the virtual device plays what its clock allows, every queued buffer is
// handed back done, and positions start again from 0.
void PlatWaveStopLocked(PlatWaveOut& wave) {
  if (wave.device == PLAT_WAVE_VIRTUAL) PlatVirtualPlayLocked(wave);
  for (LPWAVEHDR header : wave.queue) PlatWaveSetFlags(*header, (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE);
  if (!wave.queue.empty() && wave.doneEvent) SetEvent(wave.doneEvent);
  wave.queue.clear();
  wave.headTaken = wave.takenBytes = wave.reported = 0;
}

}  // namespace

MMRESULT waveOutOpen(LPHWAVEOUT device, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags) {
  (void)instance;
  if (device) *device = nullptr;
  if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
  DWORD callbackType = flags & CALLBACK_TYPEMASK;
  if (callbackType != CALLBACK_NULL && callbackType != CALLBACK_EVENT) return MMSYSERR_NOTSUPPORTED;
  if (callbackType == CALLBACK_EVENT && !callback) return MMSYSERR_INVALPARAM;
  if (!PlatFormatSupported(format)) return WAVERR_BADFORMAT;
  if (!device) return MMSYSERR_INVALPARAM;

  auto wave = std::make_unique<PlatWaveOut>();
  wave->format = *format;
  wave->doneEvent = callbackType == CALLBACK_EVENT ? (HANDLE)callback : nullptr;
  wave->headTaken = wave->takenBytes = wave->reported = wave->clockStart = 0;
  wave->alsa = nullptr;
  PlatWaveSettings& s = PlatWave();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    PlatWaveReadEnvironment(s);
    wave->device = s.device;
    if (wave->device == PLAT_WAVE_NONE) return MMSYSERR_NODRIVER;
    if (wave->device == PLAT_WAVE_VIRTUAL) {
      s.recording.clear();
      if (s.wavFile.file) PlatWavClose(&s.wavFile);
      if (!s.recordPath.empty() && !PlatWavOpen(&s.wavFile, s.recordPath.c_str(), format->nSamplesPerSec, format->nChannels))
        return MMSYSERR_ERROR;
    }
  }
  // A PCM that does not open now is the writer's to retry: the device opens all the same.
  if (wave->device == PLAT_WAVE_ALSA && !(wave->alsa = PlatAlsaOpen(*format, PlatAlsaPcmName().c_str())))
    return MMSYSERR_NOMEM;
  DWORD number = PlatHandleAdd(PlatWaveHandles(), std::make_unique<PlatWaveHandle>(PlatWaveHandle{std::move(wave)}));
  *device = PlatHandleFromNumber<HWAVEOUT>(number);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT headerSize) {
  if (!PlatWaveFromHandle(device)) return MMSYSERR_INVALHANDLE;
  if (!header || headerSize < sizeof(WAVEHDR) || !header->lpData) return MMSYSERR_INVALPARAM;
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT device, LPWAVEHDR header, UINT headerSize) {
  PlatWaveOut* wave = PlatWaveFromHandle(device);
  if (!wave) return MMSYSERR_INVALHANDLE;
  if (!header || headerSize < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  // Whole frames only: every buffer starts on a frame of the stream.
  if (header->dwBufferLength == 0 || header->dwBufferLength % wave->format.nBlockAlign) return MMSYSERR_INVALPARAM;
  {
    std::lock_guard<std::mutex> guard(wave->lock);
    if (wave->queue.empty() && wave->device == PLAT_WAVE_VIRTUAL) {
      // A starved or new stream plays on from now.
      wave->clockStart = PlatVirtualClockFrames(*wave) - wave->takenBytes / wave->format.nBlockAlign;
    }
    if (wave->queue.empty() && wave->takenBytes == 0 && wave->alsa) PlatAlsaResetLocked(wave->alsa);
    // Stored as the device stores WHDR_DONE: the caller may poll the flags from another thread.
    PlatWaveSetFlags(*header, (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE);
    wave->queue.push_back(header);
    if (wave->alsa) PlatAlsaQueuedLocked(wave->alsa);
  }
  if (wave->alsa) PlatAlsaStart(wave->alsa, wave);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetPosition(HWAVEOUT device, LPMMTIME time, UINT timeSize) {
  PlatWaveOut* wave = PlatWaveFromHandle(device);
  if (!wave) return MMSYSERR_INVALHANDLE;
  if (!time || timeSize < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> guard(wave->lock);
  uint64_t played = PlatPlayedBytesLocked(*wave);
  // Bytes, samples and milliseconds are kept; any other kind is answered in bytes.
  if (time->wType == TIME_SAMPLES) {
    time->u.sample = (DWORD)(played / wave->format.nBlockAlign);
  } else if (time->wType == TIME_MS) {
    time->u.ms = (DWORD)(played * 1000 / wave->format.nAvgBytesPerSec);
  } else {
    time->wType = TIME_BYTES;
    time->u.cb = (DWORD)played;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT device) {
  PlatWaveOut* wave = PlatWaveFromHandle(device);
  if (!wave) return MMSYSERR_INVALHANDLE;
  if (wave->alsa) PlatAlsaStop(wave->alsa);
  std::lock_guard<std::mutex> guard(wave->lock);
  PlatWaveStopLocked(*wave);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT headerSize) {
  PlatWaveOut* wave = PlatWaveFromHandle(device);
  if (!wave) return MMSYSERR_INVALHANDLE;
  if (!header || headerSize < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> guard(wave->lock);
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT device) {
  PlatWaveOut* wave = PlatWaveFromHandle(device);
  if (!wave) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> guard(wave->lock);
    if (!wave->queue.empty()) return WAVERR_STILLPLAYING;
  }
  std::unique_ptr<PlatWaveHandle> handle = PlatHandleTake(PlatWaveHandles(), PlatHandleNumber(device));
  if (!handle) return MMSYSERR_INVALHANDLE;
  if (handle->wave->alsa) PlatAlsaClose(handle->wave->alsa);
  if (handle->wave->device == PLAT_WAVE_VIRTUAL) {
    PlatWaveSettings& s = PlatWave();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.wavFile.file) PlatWavClose(&s.wavFile);
  }
  return MMSYSERR_NOERROR;
}

void PlatWaveSelectDevice(PlatWaveDevice device) {
  PlatWaveSettings& s = PlatWave();
  std::lock_guard<std::mutex> guard(s.lock);
  s.deviceChosen = true;
  s.device = device;
}

void PlatWaveUseManualClock(BOOL manual) {
  PlatWaveSettings& s = PlatWave();
  std::lock_guard<std::mutex> guard(s.lock);
  s.manualClock = manual != FALSE;
}

void PlatWaveAdvanceClock(DWORD frames) {
  PlatWave().manualFrames += frames;
  // Virtual devices play at once, so that a caller waiting on its event sees the blocks done.
  PlatHandleForEach(PlatWaveHandles(), [](DWORD, PlatWaveHandle& handle) {
    PlatWaveOut& wave = *handle.wave;
    if (wave.device != PLAT_WAVE_VIRTUAL) return;
    std::lock_guard<std::mutex> guard(wave.lock);
    PlatVirtualPlayLocked(wave);
  });
}

void PlatWaveRecordTo(const char* wavPath) {
  PlatWaveSettings& s = PlatWave();
  std::lock_guard<std::mutex> guard(s.lock);
  s.recordPathChosen = true;
  s.recordPath = wavPath ? wavPath : "";
}

void PlatWaveKeepRecording(BOOL keep) {
  PlatWaveSettings& s = PlatWave();
  std::lock_guard<std::mutex> guard(s.lock);
  s.keepRecording = keep != FALSE;
  if (!s.keepRecording) std::vector<uint8_t>().swap(s.recording);
}

void PlatWaveSelectAlsaPcm(const char* name) {
  PlatWaveSettings& s = PlatWave();
  std::lock_guard<std::mutex> guard(s.lock);
  s.alsaPcmChosen = true;
  s.alsaPcm = name && *name ? name : "default";
}

std::vector<uint8_t> PlatWaveRecording(void) {
  PlatWaveSettings& s = PlatWave();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.recording;
}
