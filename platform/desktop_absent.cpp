// A build without the desktop (ORVENNE_DESKTOP=OFF: the engines and the tools, e.g. cross-
// built for another processor) has no X11 and no ALSA: there is no display to open, and the
// sound device fails to open with the reason, as it does on a machine without one. The
// headless backend and the virtual wave device work as everywhere.
#include <cerrno>

#include "platform/wave_device.h"
#include "platform/window_internal.h"

const PlatBackend* PlatBackendX11Open() { return nullptr; }

PlatAlsaStream* PlatAlsaOpen(const WAVEFORMATEX&, const char*, int* error) {
  *error = -ENODEV;
  return nullptr;
}

const char* PlatAlsaErrorText(int) { return "this build has no sound device (built without the desktop)"; }

// Never called: no stream is ever opened.
void PlatAlsaStart(PlatAlsaStream*, PlatWaveOut*) {}
uint64_t PlatAlsaPlayedBytes(PlatAlsaStream*) { return 0; }
void PlatAlsaStop(PlatAlsaStream*) {}
void PlatAlsaClose(PlatAlsaStream*) {}
