// Player control: starting and stopping, and the playback thread that keeps the device fed.
//
// Device facts: 48000 Hz, 2 channels, signed 16-bit PCM; the 65536-byte wave buffer is 16
// blocks, each queued through a header of its own, in order. The device marks a header
// WHDR_DONE once it has taken the block and signals the event given at open; it never plays
// a block again until it is queued again. So a block is rendered again only after the
// device is done with it, and the device never plays a block of the lap before, however
// late the thread comes.
#include "player/control.h"

#include <atomic>

#include "player/loader.h"
#include "player/model.h"
#include "player/player.h"
#include "player/render.h"
#include "player/source.h"

ModPlayer modPlayer;

// The longest sleep of the playback thread; a device without an event thread (the virtual
// one plays as it is asked for positions) is asked at least this often.
static constexpr DWORD MOD_WAIT_MS = 100;

static const WAVEFORMATEX modWaveFormat = {
    WAVE_FORMAT_PCM, 2, MOD_SAMPLE_RATE, MOD_SAMPLE_RATE * 4, 4, 16, 0,
};

void ModStop(void) {
  if (modPlayer.thread) {
    modPlayer.stopRequest.store(1);
    // The thread ends within one round of renders after the request.
    SetEvent(modPlayer.blockDone);
    WaitForSingleObject(modPlayer.thread, INFINITE);
    CloseHandle(modPlayer.thread);
  }
  modPlayer.thread = nullptr;
  modPlayer.nextBlock = 0;
  if (modPlayer.waveOut) {
    HWAVEOUT device = modPlayer.waveOut;
    modPlayer.waveOut = nullptr;
    waveOutReset(device);
    for (WAVEHDR& header : modPlayer.blockHeaders) waveOutUnprepareHeader(device, &header, sizeof(WAVEHDR));
    waveOutClose(device);
  }
  if (modPlayer.blockDone) {
    CloseHandle(modPlayer.blockDone);
    modPlayer.blockDone = nullptr;
  }
  if (modPlayer.heap) {
    HANDLE heap = modPlayer.heap;
    modPlayer.heap = nullptr;
    HeapDestroy(heap);
  }
}

void ModRenderBlock(void) {
  ModRenderMix(modPlayer.mixBuffer);
  ModConvertBlock(modPlayer.mixBuffer, modPlayer.waveBuffer + modPlayer.nextBlock * MOD_BLOCK_BYTES);
  modPlayer.nextBlock = (modPlayer.nextBlock + 1) % MOD_BLOCK_COUNT;
}

// The device sets WHDR_DONE from its own thread, after its last read of the block.
static bool ModBlockDone(uint32_t block) {
  return std::atomic_ref<DWORD>(modPlayer.blockHeaders[block].dwFlags).load(std::memory_order_acquire) & WHDR_DONE;
}

DWORD WINAPI ModPlaybackThread(LPVOID) {
  for (;;) {
    WaitForSingleObject(modPlayer.blockDone, MOD_WAIT_MS);
    if (modPlayer.stopRequest.load()) return 0;
    modPlayer.position.wType = TIME_BYTES;
    waveOutGetPosition(modPlayer.waveOut, &modPlayer.position, sizeof(MMTIME));
    // Every block handed back is due: all of them are rendered and queued at this wake-up,
    // in order, so a late thread catches up at once.
    while (ModBlockDone(modPlayer.nextBlock)) {
      WAVEHDR& header = modPlayer.blockHeaders[modPlayer.nextBlock];
      ModRenderBlock();
      waveOutWrite(modPlayer.waveOut, &header, sizeof(WAVEHDR));
    }
  }
}

static DWORD ModFail(ModError error) {
  ModStop();
  modPlayer.lastError = error;
  return 0;
}

// A fresh private heap with the module loaded into it from the attached source; on failure
// everything is released again.
static BOOL ModLoadIntoNewHeap(SIZE_T heapLimit) {
  modPlayer.heap = HeapCreate(0, 0, heapLimit);
  if (!modPlayer.heap) return ModFail(MOD_ERR_HEAP);
  if (!ModLoadXm(modPlayer.heap)) return ModFail(modLoadError);
  return TRUE;
}

BOOL ModLoadFromMemory(const void* data, DWORD size, SIZE_T heapLimit) {
  ModStop();
  modPlayer.lastError = MOD_OK;
  ModSourceOpenMemory(data, size);
  return ModLoadIntoNewHeap(heapLimit);
}

static DWORD ModStart(UINT module, HINSTANCE instance) {
  modPlayer.lastError = MOD_OK;
  // A device that does not open is detected here rather than at waveOutWrite: the start
  // fails the same way, without loading and rendering in vain.
  modPlayer.blockDone = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!modPlayer.blockDone) return ModFail(MOD_ERR_DEVICE);
  if (waveOutOpen(&modPlayer.waveOut, WAVE_MAPPER, &modWaveFormat, (DWORD_PTR)modPlayer.blockDone, 0,
                  CALLBACK_EVENT) != MMSYSERR_NOERROR) {
    modPlayer.waveOut = nullptr;
    return ModFail(MOD_ERR_DEVICE);
  }
  ModSourceOpen(module, instance);
  if (!ModLoadIntoNewHeap(0)) return 0;

  for (uint32_t block = 0; block < MOD_BLOCK_COUNT; block++) {
    WAVEHDR& header = modPlayer.blockHeaders[block];
    header = WAVEHDR{};
    header.lpData = (LPSTR)(modPlayer.waveBuffer + block * MOD_BLOCK_BYTES);
    header.dwBufferLength = MOD_BLOCK_BYTES;
    waveOutPrepareHeader(modPlayer.waveOut, &header, sizeof(WAVEHDR));
  }

  do ModRenderBlock();
  while (modPlayer.nextBlock != 0);

  modPlayer.stopRequest.store(0);
  for (WAVEHDR& header : modPlayer.blockHeaders)
    if (waveOutWrite(modPlayer.waveOut, &header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) return ModFail(MOD_ERR_DEVICE);
  modPlayer.thread = CreateThread(nullptr, 0, ModPlaybackThread, nullptr, 0, nullptr);
  if (!modPlayer.thread) return ModFail(MOD_ERR_THREAD);
  SetThreadPriority(modPlayer.thread, THREAD_PRIORITY_TIME_CRITICAL);
  return 1;
}

DWORD ModPlaySong(UINT module, HINSTANCE instance, DWORD) {
  ModStop();
  if (module == 0) return 0;
  return ModStart(module, instance);
}
