// A build without the desktop (ORVENNE_DESKTOP=OFF: the engines and the tools, e.g. cross-
// built for another processor) has no X11 and no ALSA: there is no display to open, and the
// sound device fails to open, as it does on a machine without one. The
// headless backend and the virtual wave device work as everywhere.
#include "platform/wave_device.h"
#include "platform/window_internal.h"

const PlatBackend* PlatBackendX11Open() { return nullptr; }

// No device to wait for: waveOutOpen fails, as on a machine without sound.
PlatAlsaStream* PlatAlsaOpen(const WAVEFORMATEX&, const char*) { return nullptr; }

// Never called: no stream is ever opened.
void PlatAlsaResetLocked(PlatAlsaStream*) {}
void PlatAlsaQueuedLocked(PlatAlsaStream*) {}
void PlatAlsaStart(PlatAlsaStream*, PlatWaveOut*) {}
uint64_t PlatAlsaPlayedBytesLocked(PlatAlsaStream*) { return 0; }
void PlatAlsaStop(PlatAlsaStream*) {}
void PlatAlsaClose(PlatAlsaStream*) {}
