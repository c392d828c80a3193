// Choice of the window system's backend: the headless one when a test asked for it, else
// the X11 desktop. A program with no desktop to show its window on cannot do its work, so
// it says so and ends with a non-zero code rather than running unseen.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/window_internal.h"

namespace {

const PlatBackend* gBackend = nullptr;
bool gHeadlessChosen = false;

}  // namespace

void PlatBackendChooseHeadless() { gHeadlessChosen = true; }

const PlatBackend& PlatBackendGet() {
  if (gBackend) return *gBackend;
  if (gHeadlessChosen) {
    gBackend = &PlatBackendHeadless();
    return *gBackend;
  }
  std::string why;
  gBackend = PlatBackendX11Open(&why);
  if (!gBackend) {
    if (why.empty()) {
      const char* display = std::getenv("DISPLAY");
      why = std::string("cannot open the X display") +
            (display ? std::string(" \"") + display + "\"" : " (DISPLAY is not set)") +
            ": there is no desktop to show the window on";
    }
    std::fprintf(stderr, "orvenne: %s\n", why.c_str());
    std::exit(1);
  }
  return *gBackend;
}

DWORD PlatNow() { return PlatBackendGet().now(); }
